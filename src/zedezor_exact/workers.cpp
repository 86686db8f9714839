#include "workers.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif
#if defined(_MSC_VER)
#include <intrin.h>  // _mm_pause
#endif

namespace exact {
namespace {

// Waits are timed, in a loop (a missed wake-up costs this much at worst):
// libstdc++ 12 exports the untimed wait at a newer symbol version
// (GLIBCXX_3.4.30) than anything else the modules use, which would raise the
// wheel's platform tag; the timed wait is inline.
constexpr auto kWake = std::chrono::milliseconds(20);

// A spinning thread's breath: the processor's hint that this is a wait
// loop, which leaves a core's other hardware thread the resources.
inline void pause() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_ia32_pause();
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
    _mm_pause();
#endif
}

// A wait of this much where a spin loop's turn takes well under a
// microsecond: the thread was taken off its core for a time slice meanwhile
// (an interrupt takes some microseconds).
constexpr auto kLostCore = std::chrono::microseconds(500);

// The C++ library keeps a thread's exception state in thread-local memory
// that the C library makes on first use, and aborts the process when it
// cannot: so a thread claims it before the allocations that may fail, and
// their std::bad_alloc can then be thrown and caught.
void claim_exception_state() { static_cast<void>(std::uncaught_exceptions()); }

// Under an address-space limit (ulimit -v) every thread takes its stack and,
// in the C library's allocator, an arena of its own (up to 64 MiB reserved)
// from what is left; threads that took it all would leave the solve no room
// and the C library none for a thread's own data (which aborts). So helpers
// are started only while the limit leaves room for them and for as much
// again.
std::size_t helpers_the_address_space_allows(std::size_t wanted, std::size_t workspace) {
#if defined(__linux__)
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
    rlimit stack{};
    const std::size_t stack_bytes =
        getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY ? stack.rlim_cur : 8u << 20;
    unsigned long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const std::size_t used = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t left = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
    const std::size_t per_helper = stack_bytes + (64u << 20) + workspace;
    return std::min(wanted, left / 2 / per_helper);
#else
    (void)workspace;
    return wanted;
#endif
}

}  // namespace

LevelWorkers::LevelWorkers(const LevelGraph& graph, std::size_t threads, CoreShare& share)
    : graph_(graph), share_(share), most_ready_(2 * kLanes * threads) {
    claim_exception_state();
    graph_.prepare(own_->workspace);  // std::bad_alloc here refuses the solve
    own_->prepared = true;
    most_helpers_ = helpers_the_address_space_allows(threads - 1, graph_.workspace_bytes());
    threads_.reserve(most_helpers_);
    share_.join();
    grow();
}

LevelWorkers::~LevelWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wanted_.notify_all();
    for (auto& thread : threads_) thread.join();
    share_.give_back(threads_.size() + 1);
}

void LevelWorkers::grow() {
    if (threads_.size() >= most_helpers_ || share_.free() <= 0) return;
    std::size_t more = share_.take(most_helpers_ - threads_.size());
    for (; more > 0; --more) {
        try {
            threads_.emplace_back([this] { work(); });
            std::lock_guard lock(mutex_);
            ++helpers_;
        } catch (const std::exception&) {  // std::system_error, or std::bad_alloc for the thread's state
            most_helpers_ = threads_.size();  // the system gives no more threads: those started do the work
            break;
        }
    }
    share_.give_back(more);
}

void LevelWorkers::request(Cents level) {
    {
        std::lock_guard lock(mutex_);
        if (slots_.contains(level)) return;
        slots_.emplace(level, std::make_unique<Slot>());
        ++queued_;
        note_takeable();
        if (!shared_->takeable.load(std::memory_order_relaxed) || helpers_ == 0) return;
    }
    wanted_.notify_one();
}

void LevelWorkers::request_if_room(Cents level) noexcept {
    try {
        request(level);
    } catch (const std::bad_alloc&) {
    }
}

// No more than a thread's share of the queue, so that every thread has
// levels to solve (where each level leads to the next alone, few are known
// ahead), and no more than the graph's solve fills.
std::size_t LevelWorkers::batch_size(std::size_t taken) const {
    const std::size_t share = std::max<std::size_t>(1, (queued_ + taken) / (helpers_ + 1));
    return std::min(share, graph_.lanes_worth_filling());
}

bool LevelWorkers::note_takeable() {
    const bool takeable = queued_ > 0 && ready_ + batch_size(0) <= most_ready_;
    return takeable && !shared_->takeable.exchange(takeable, std::memory_order_relaxed);
}

std::size_t LevelWorkers::take(Batch& batch) {
    const std::size_t before = batch.count;
    const std::size_t most = batch_size(before);
    // A batch cut short by the levels waiting to be carried would solve
    // fewer lanes for the same pass: a helper then helps the carry instead.
    if (before == 0 && ready_ + most > most_ready_) return 0;
    // past the few being solved or waiting to be carried, at the low end
    for (auto& [at, slot] : slots_) {
        if (batch.count >= most || ready_ + batch.count >= most_ready_) break;
        if (slot->state != State::queued) continue;
        slot->state = State::running;
        slot->begun = Clock::now();
        --queued_;
        batch.add(at, slot.get());
    }
    note_takeable();
    return batch.count - before;
}

std::chrono::nanoseconds LevelWorkers::solve(Batch& batch, Own& own, Released* released) {
    const auto begun = Clock::now();
    if (!solve_together(batch, own, released))
        // The failure of one of them: each solved alone says whether it is its own.
        for (std::size_t l = 0; l < batch.count; ++l) {
            Batch alone;
            alone.add(batch.level[l], batch.slot[l]);
            solve_together(alone, own, released);
        }
    return (Clock::now() - begun) / batch.count;
}

bool LevelWorkers::solve_together(Batch& batch, Own& own, Released* released) {
    try {
        if (!own.prepared) graph_.prepare(own.workspace);
        own.prepared = false;  // until the solve has left the flow all zero again
        LevelOutcome* outcomes[kLanes];
        for (std::size_t l = 0; l < batch.count; ++l) outcomes[l] = &batch.slot[l]->outcome;
        graph_.solve(batch.level, outcomes, batch.count, own.workspace, released);
        own.prepared = true;
    } catch (const Interrupted&) {
        throw;  // Ctrl-C ends the solve now, whichever level the carrying thread was at
    } catch (const pyframe::Failure&) {
        throw;  // a signal handler's error, the same
    } catch (...) {
        if (batch.count > 1) return false;
        // The level's own failure, met when the flow reaches it: the lowest
        // failing level's, as on one thread.
        batch.slot[0]->error = std::current_exception();
    }
    return true;
}

void LevelWorkers::ready(const Batch& batch, std::chrono::nanoseconds took) {
    solving_.add(took);
    for (std::size_t l = 0; l < batch.count; ++l) batch.slot[l]->state = State::ready;
    ready_ += batch.count;
    note_takeable();
}

// A level's time, averaged over the last dozen or so.
void LevelWorkers::Pace::add(std::chrono::nanoseconds sample) {
    average += (sample - average) / 16;
}

// A helper thread: the lowest queued levels, while fewer than `most_ready_`
// solved levels wait to be carried (each holds its outcome). Nothing it
// throws leaves it: a solve's failure is its level's, and a workspace it
// cannot have leaves the others to do the work.
void LevelWorkers::work() noexcept {
    claim_exception_state();
    Own own;
    try {
        graph_.prepare(own.workspace);
        own.prepared = true;
    } catch (const std::bad_alloc&) {
        return;
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        Batch batch;
        while (!stopping_ && take(batch) == 0)
            if (!help_while_idle(lock) && !stopping_) wanted_.wait_for(lock, kWake);
        if (stopping_) return;
        // One helper is woken as levels become takeable; it wakes the next
        // while some are left. (Each woken for nothing would take the lock
        // from the carrying thread, which then waits for it to be given
        // back, for a time slice when the cores are crowded.)
        if (shared_->takeable.load(std::memory_order_relaxed)) wanted_.notify_one();
        lock.unlock();
        const auto took = solve(batch, own, nullptr);
        lock.lock();
        ready(batch, took);
        solved_.notify_all();
    }
}

const LevelOutcome& LevelWorkers::outcome(Cents level, Released& released) {
    grow();
    const auto asked = Clock::now();
    if (carried_since_ != Clock::time_point{}) carrying_.add(asked - carried_since_);
    released.check();  // even when the other threads keep every level ready in time
    std::unique_lock lock(mutex_);
    auto at = slots_.find(level);
    if (at == slots_.end()) {  // a helper found it without the memory to ask for it
        at = slots_.emplace(level, std::make_unique<Slot>()).first;
        ++queued_;
    }
    Slot& wanted = *at->second;
    // While the level is solved elsewhere this thread solves a queued one,
    // unless the helpers solve faster than it carries: then its solving
    // would hold them all up (they stop at most_ready_ levels waiting).
    const bool helps = carrying_.average * static_cast<long>(threads_.size()) < solving_.average;
    while (wanted.state != State::ready) {
        // The level itself, with the lowest queued ones, when no other
        // thread has begun it; else, while it is being solved, the lowest
        // queued ones.
        Batch batch;
        if (wanted.state == State::queued) {
            wanted.state = State::running;
            wanted.begun = Clock::now();
            --queued_;
            batch.add(level, &wanted);
            take(batch);
        } else if (!helps || take(batch) == 0) {
            // Waited for as long as its batch should take; then solved here
            // as well (the same figures), since its helper has most likely
            // lost its core to another thread.
            const auto due = wanted.begun + 3 * static_cast<long>(kLanes) * solving_.average + kLostCore;
            if (const auto now = Clock::now(); now < due) {
                lock.unlock();
                const bool helped = help_once();  // the carry's backlog meanwhile
                lock.lock();
                if (helped) continue;
                solved_.wait_until(lock, std::min(due, now + std::chrono::milliseconds(5)));
                lock.unlock();
                released.check();
                lock.lock();
                continue;
            }
            note_crowded();
            lock.unlock();
            Batch alone;
            again_->error = nullptr;
            alone.add(level, again_.get());
            solve(alone, *own_, &released);
            carried_since_ = Clock::now();
            if (again_->error) std::rethrow_exception(again_->error);
            return again_->outcome;
        }
        lock.unlock();
        const auto took = solve(batch, *own_, &released);
        lock.lock();
        ready(batch, took);
    }
    carried_since_ = Clock::now();
    if (wanted.error) std::rethrow_exception(wanted.error);
    return wanted.outcome;
}

bool LevelWorkers::help_once() {
    // (counted before the work is read, so that lend() sees every helper that may hold it)
    shared_->helping.fetch_add(1, std::memory_order_seq_cst);
    Backlog* backlog = shared_->backlog.load(std::memory_order_seq_cst);
    const bool helped = backlog != nullptr && backlog->help_once();
    shared_->helping.fetch_sub(1, std::memory_order_release);
    return helped;
}

void LevelWorkers::lend(Backlog* backlog) {
    shared_->backlog.store(backlog, std::memory_order_seq_cst);
    if (backlog == nullptr)
        while (shared_->helping.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

namespace {
// ZEDEZOR_EXACT_CROWDED=never or =always fixes what crowded() says, so that
// the tests carry both ways whatever the machine's load; anything else (or
// nothing) leaves it to what the threads see.
enum class Crowding { seen, never, always };
Crowding crowding_asked() {
#ifdef _MSC_VER
    char* found = nullptr;  // getenv is flagged as unsafe there
    std::size_t size = 0;
    if (_dupenv_s(&found, &size, "ZEDEZOR_EXACT_CROWDED") != 0) found = nullptr;
    const std::unique_ptr<char, decltype(&std::free)> owned(found, &std::free);
    const char* asked = found;
#else
    const char* asked = std::getenv("ZEDEZOR_EXACT_CROWDED");
#endif
    const std::string_view told = asked != nullptr ? asked : "";
    return told == "never" ? Crowding::never : told == "always" ? Crowding::always : Crowding::seen;
}
const Crowding crowding = crowding_asked();  // read once, at import
}  // namespace

bool LevelWorkers::crowded() const {
    if (crowding != Crowding::seen) return crowding == Crowding::always;
    return Clock::now().time_since_epoch().count() < shared_->crowded_until.load(std::memory_order_relaxed);
}

void LevelWorkers::note_crowded() {
    // Crowded when cores are lost again and again (a few a time slice
    // apart: now and then one is lost on any machine with other work), and
    // then for a while: the others' load comes and goes over many levels,
    // and a look at it costs a lost core's wait.
    constexpr auto kApart = std::chrono::milliseconds(20), kWhile = std::chrono::milliseconds(200);
    constexpr int kLosses = 4;
    const Clock::rep now = Clock::now().time_since_epoch().count();
    const Clock::rep last = shared_->lost_at.exchange(now, std::memory_order_relaxed);
    const int losses = now - last < Clock::duration(kApart).count()
                           ? shared_->losses.fetch_add(1, std::memory_order_relaxed) + 1
                           : (shared_->losses.store(1, std::memory_order_relaxed), 1);
    if (losses >= kLosses)
        shared_->crowded_until.store(now + Clock::duration(kWhile).count(), std::memory_order_relaxed);
}

bool LevelWorkers::help_while_idle(std::unique_lock<std::mutex>& lock) {
    // Spun for, not waited for: the backlog grows by a level every few
    // microseconds, and a helper woken for each would come too late. As
    // long as work keeps coming, and until there are levels to take: false
    // when neither came for a while. When the cores are crowded each turn
    // gives the core to any thread waiting for one: a helper that kept it
    // would take it from a thread with work (ours or another program's),
    // and one that went to sleep would be woken too late for the backlog
    // (blocking there made base unit 0.05 on 15 threads 1.6 to 1.9 times
    // slower beside other load).
    constexpr auto kPatience = std::chrono::microseconds(200);
    bool busy = false;
    lock.unlock();
    for (auto since = Clock::now();;) {
        if (help_once()) {
            busy = true;
            since = Clock::now();
        } else if (shared_->takeable.load(std::memory_order_relaxed) &&
                   shared_->takeable.exchange(false, std::memory_order_relaxed)) {
            // (one spinning helper goes to look: take() sets it again for the next)
            busy = true;
            break;
        } else {
            const auto before = Clock::now();
            if (crowded())
                std::this_thread::yield();  // the core to any thread waiting for one
            else
                pause();
            const auto now = Clock::now();
            if (now - before > kLostCore) note_crowded();
            if (now - since >= kPatience) break;
        }
    }
    lock.lock();
    return busy;
}

void LevelWorkers::done(Cents level) {
    {
        std::lock_guard lock(mutex_);
        // The flow goes upwards: a level below this one that is not
        // carried by now never will be. One still being solved goes once
        // it is ready, at a later level's turn.
        for (auto slot = slots_.begin(); slot != slots_.end() && slot->first <= level;) {
            if (slot->second->state == State::running) {
                ++slot;
                continue;
            }
            ready_ -= slot->second->state == State::ready;
            queued_ -= slot->second->state == State::queued;
            slot = slots_.erase(slot);
        }
        if (!note_takeable()) return;
    }
    if (!threads_.empty()) wanted_.notify_one();  // (this thread's own: done() is the carrying thread's)
}

}  // namespace exact
