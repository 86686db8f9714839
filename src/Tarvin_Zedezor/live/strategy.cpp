// Tarvin_Zedezor_Strategy: one live session at a casino table, stage by
// stage; each stage is in its own file beside this one.
#include "live/run.hpp"

namespace strategy {

Ref strategy(const Args<11>& args) {
    const live::Arguments call{args};
    if (live::refuse_casino(call)) return Ref::borrow(Py_None);
    Ref number = live::read_choices(call);
    Ref start = live::call_global(strings.time, strings.time, {});
    live::Run run{call, std::move(number), std::move(start)};
    live::wait_while_light(run);
    live::open_live_stats(run);
    if (run.changes_streets) live::first_observation(run);
    live::betting_loop(run);
    live::run_end(run);
    return Ref::borrow(Py_None);
}

}  // namespace strategy
