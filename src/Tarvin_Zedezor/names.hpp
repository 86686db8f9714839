// Interned identifiers, literal constants and constant tuples of the
// strategy module: created once while the module loads, kept for the life
// of the process.
#pragma once

#include "engine/python/host_module.hpp"
#include "pyframe/module.hpp"
#include "settings.hpp"

namespace strategy {

// X(member, "text"): every string the module's functions use.
#define TZ_STRINGS(X)                                                              \
    /* parameters */                                                               \
    X(casino, "casino") X(table, "table") X(currency, "currency")                  \
    X(base_unit, "base_unit") X(initial_balance, "initial_balance")                \
    X(goal, "goal") X(max_loss, "max_loss") X(number, "number")                    \
    X(to_addr, "to_addr") X(version, "version") X(liveStats, "liveStats")          \
    X(username, "username") X(already_checked, "already_checked")                  \
    X(file_path, "file_path") X(data, "data")                                      \
    /* module-level names */                                                       \
    X(os, "os") X(json, "json") X(time, "time")                                     \
    X(datetime, "datetime") X(tk, "tk") X(messagebox, "messagebox")                \
    X(Rondavo, "Rondavo") X(Glimmerplot, "Glimmerplot")                            \
    X(read_data_from_file, "read_data_from_file") X(process_data, "process_data")  \
    X(Tarvin_Zedezor_Simulator, "Tarvin_Zedezor_Simulator")                        \
    X(Tarvin_Zedezor_Percentage, "Tarvin_Zedezor_Percentage")                      \
    X(print, "print") X(open, "open") X(round, "round") X(range, "range")          \
    X(max, "max")                                                                  \
    /* attributes and methods */                                                   \
    X(stat, "stat") X(st_size, "st_size") X(load, "load") X(get, "get")            \
    X(enter, "__enter__") X(exit, "__exit__")                                      \
    X(index, "index") X(get_base_units, "get_base_units")                          \
    /* literals */                                                                 \
    X(mode_read, "r") X(yes, "yes") X(no, "no")                                    \
    X(group_key, "option_menu_Tarvin_Zedezor_group")                               \
    X(prog_key, "option_menu_Tarvin_Zedezor_prog")                                 \
    X(probability_wait, "Please wait while calculating the probability ...")       \
    X(base_unit_wait, "Please wait while calculating the optimal base unit ...") \
    /* live run (add its strings below this line) */                               \
    X(strategy_name, "Tarvin Zedezor")                                             \
    X(refused_casino, settings::refused_casino)                                    \
    X(report_sender, settings::report_sender)                                      \
    X(Tk, "Tk")                                                                    \
    X(withdraw, "withdraw")                                                        \
    X(attributes, "attributes")                                                    \
    X(topmost, "-topmost")                                                         \
    X(destroy, "destroy")                                                          \
    X(showerror, "showerror")                                                      \
    X(parent, "parent")                                                            \
    X(sleep, "sleep")                                                              \
    X(exit_now, "_exit")                                                           \
    X(getenv, "getenv")                                                            \
    X(path, "path")                                                                \
    X(join, "join")                                                                \
    X(makedirs, "makedirs")                                                        \
    X(exist_ok, "exist_ok")                                                        \
    X(appdata, "APPDATA")                                                          \
    X(data_folder, "Plumora_Roulette")                                             \
    X(form_file, "form_data.txt")                                                  \
    X(mode_write, "w")                                                             \
    X(close, "close")                                                              \
    X(is_light, "is_light")                                                        \
    X(mute, "mute")                                                                \
    X(speak_message, "speak_message")                                              \
    X(GlimmerPlot, "GlimmerPlot")                                                  \
    X(live_stats_title, "Live Stats")                                              \
    X(icon_path, "assets/Rondavo_logo.ico")                                        \
    X(update_graph, "update_graph")                                                \
    X(keep_alive, "keep_alive")                                                    \
    X(run, "run")                                                                  \
    X(can_I_bet, "can_I_bet")                                                      \
    X(bet_time_closed, "bet_time_closed")                                          \
    X(result_check, "result_check")                                                \
    X(max_bets, "max_bets")                                                        \
    X(optimize_bet_placement, "optimize_bet_placement")                            \
    X(old_way, "Old way")                                                          \
    X(find_best_combination, "find_best_combination")                              \
    X(items, "items")                                                              \
    X(click_at_base_unit, "click_at_base_unit")                                    \
    X(click_on_triple, "click_on_triple")                                          \
    X(click_at_double, "click_at_double")                                          \
    X(won, "Won")                                                                  \
    X(lost, "Lost")                                                                \
    X(table_limit, "Table Limit")                                                  \
    X(tied, "Tied")                                                                \
    X(format_time, "format_time")                                                  \
    X(now, "now")                                                                  \
    X(date, "date")                                                                \
    X(strftime, "strftime")                                                        \
    X(date_format, "%d/%m/%Y")                                                     \
    X(save_balance, "save_balance")                                                \
    X(save_data, "save_data")                                                      \
    X(send_email, "send_email")                                                    \
    X(from_addr, "from_addr")


// Each X entry of TZ_STRINGS becomes one member here, so adding a string takes a single line in
// the list. Members are Python objects kept for the life of the process: code that uses one
// borrows it and must not release it, and needs a new reference before passing it to a call that
// steals one, such as PyTuple_SET_ITEM. Interning lets a dictionary lookup succeed on pointer
// identity before any text is compared.
struct Strings {
// Only the member name is used here, so X(exit_now, "_exit") becomes PyObject* exit_now = nullptr;
// and the text is dropped. Member names must be unique valid C++ identifiers, which is why
// "__enter__" and "-topmost" go under other names. Case counts: Glimmerplot and GlimmerPlot are
// two members with two texts.
#define TZ_DECLARE(member, text) PyObject* member = nullptr;
    // The expansion has to sit inside namespace tz, or in reach of it, because two entries name
    // settings:: constants when their text is used. Those two are const char* values, not
    // literals, so a macro that expands the text must not paste it to another literal or take its
    // length with sizeof. Comments within the list need the block form: a line comment would
    // swallow every continued line after it.
    TZ_STRINGS(TZ_DECLARE)
#undef TZ_DECLARE
};

struct Constants {
    // (0, 2 and 6 are the engine's: engine::numbers)
    PyObject* hundred = nullptr;       // 100
    PyObject* repetition = nullptr;    // sessions per estimate (engine::model::kEstimateSessions)
    PyObject* float_zero = nullptr;    // 0.0, the estimate of a candidate that does not fit
    // live run
    PyObject* one = nullptr;                 // 1
    PyObject* seven = nullptr;               // 7
    PyObject* tenth = nullptr;               // 0.1, the pause after a street click
    PyObject* fifth = nullptr;               // 0.2, the pause after a press of the doubling control
    PyObject* refusal_text = nullptr;        // the refused casino's error box text
    PyObject* group_options = nullptr;       // the seven group option values, in matching order
    PyObject* progression_options = nullptr; // Martingale, Fibonacci
    PyObject* exist_ok_kwnames = nullptr;    // ("exist_ok",)
    PyObject* parent_kwnames = nullptr;      // ("parent",)
    PyObject* from_addr_kwnames = nullptr;   // ("from_addr",)
};

// The builtins the module resolves once (print at its first use).
struct Builtins {
    // Held from load time on, so a later rebinding of the name in builtins does not reach code
    // that calls through these members.
    PyObject* open = nullptr;
    PyObject* round = nullptr;
    PyObject* range = nullptr;
    PyObject* max = nullptr;
    // Null until print_builtin() first runs, unlike the four above, so callers go through that
    // function and do not read the member directly.
    PyObject* print = nullptr;
    // Whether round and range, as resolved, are the runtime's own builtin
    // function and type (decided once, with them): only then may the
    // analysis compute round(x, 2) and count the estimate's sessions itself.
    bool round_is_builtin = false;
    // Starts false, which selects the ordinary call to range until the check has proved otherwise.
    // It is independent of round_is_builtin: a host that replaces only one of the two loses only
    // that shortcut.
    bool range_is_builtin = false;
};

extern pyframe::ModuleRecord record;
extern Strings strings;
extern Constants constants;
extern Builtins builtins;
// The module as the engine's sessions and draws take it: its namespace,
// where they look `random` up, and its round (filled with the builtins).
extern engine::HostModule engine_host;

// The load's steps that fill these (module.cpp's fill()).
void create_strings();
void resolve_builtins();
void create_tuples();

// The builtin print, looked up at its first use and kept.
PyObject* print_builtin();
// print(text) through the builtin print.
void print_line(PyObject* text);

}  // namespace strategy
