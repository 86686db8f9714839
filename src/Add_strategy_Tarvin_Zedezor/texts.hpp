// The texts the install writes into the host's page and script, the anchors
// it writes them after, and the docstrings of the two removal functions.
// Character for character: mind the trailing spaces inside the raw strings
// (the length checks below catch an editor that strips them, and a checkout
// that turns the line breaks into CR LF; .gitattributes keeps them LF).
#pragma once

namespace installer::texts {

// The strategy's entry of the host's strategy menu.
inline constexpr char code1[] = R"tz(
                                            <option value="Tarvin Zedezor">Tarvin Zedezor</option>
)tz";
static_assert(sizeof code1 - 1 == 100);

// The group and progression menus. The second container is closed by the
// host's own end tag that follows the input anchor's line.
inline constexpr char code2[] = R"tz(
                                    <div id="option_menu_tarvin_zedezor_groups_container" class="hidden">
                                        <select id="option_menu_Tarvin_Zedezor_group" name="option_menu_Tarvin_Zedezor_group" >
                                            <option value="" disabled selected>Choose your groups:</option>
                                            <option value="Groups A and B"> Group A and Group B</option>
                                            <option value="Groups A and C"> Group A and Group C</option>
                                            <option value="Groups A and D"> Group A and Group D</option>
                                            <option value="Groups B and C"> Group B and Group C</option>
                                            <option value="Groups B and D"> Group B and Group D</option>
                                            <option value="Groups C and D"> Group C and Group D</option>
                                            <option value="Tarvin change streets">Choose the 2 last-missing groups</option>
                                        </select> 
                                    </div>

                                    <div id="option_menu_Tarvin_Zedezor_prog_container" class="hidden">
                                        <select id="option_menu_Tarvin_Zedezor_prog" name="option_menu_Tarvin_Zedezor_prog" >
                                            <option value="" disabled selected>Progression options:</option>
                                            <option value="Tarvin Zedezor Martingale">Martingale</option>
                                            <option value="Tarvin Zedezor Fibonacci">Fibonacci</option>
                                        </select>    
)tz";
static_assert(sizeof code2 - 1 == 1795);

// The call of the toggle function, beside the host's own calls.
inline constexpr char code3[] = R"tz(
toggleTarvinZedezorOptions();
)tz";
static_assert(sizeof code3 - 1 == 31);

// The toggle function, up to its else-branch: the host's three closing lines
// after the reset anchor close it.
inline constexpr char code4[] = R"tz(
function toggleTarvinZedezorOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var tarvinZedezorGroupsOptions = document.getElementById('option_menu_tarvin_zedezor_groups_container'); 
    var tarvinZedezorGroupsMenu = document.getElementById('option_menu_Tarvin_Zedezor_group'); 
    var tarvinZedezorProgOptions = document.getElementById('option_menu_Tarvin_Zedezor_prog_container'); 
    var tarvinZedezorProgMenu = document.getElementById('option_menu_Tarvin_Zedezor_prog'); 

    // Event listener for strategy selection
    strategyDropdown.addEventListener('change', function () {
        if (this.value === 'Tarvin Zedezor') {
            tarvinZedezorGroupsOptions.classList.remove('hidden'); 
            tarvinZedezorGroupsMenu.setAttribute('required', 'required');
            tarvinZedezorProgOptions.classList.remove('hidden'); 
            tarvinZedezorProgMenu.setAttribute('required', 'required');
        } else {
            tarvinZedezorGroupsOptions.classList.add('hidden'); 
            tarvinZedezorGroupsMenu.removeAttribute('required'); 
            tarvinZedezorGroupsMenu.value = ""; 
            tarvinZedezorProgOptions.classList.add('hidden'); 
            tarvinZedezorProgMenu.removeAttribute('required'); 
            tarvinZedezorProgMenu.value = ""; 
)tz";
static_assert(sizeof code4 - 1 == 1328);

// The anchors: lines of the host's own entries for its other strategies.
inline constexpr char option_anchor[] = "<option value=\"Zenthar\">Zenthar</option> ";  // trailing space included
static_assert(sizeof option_anchor - 1 == 41);
inline constexpr char input_anchor[] =
    "                                        "
    "<input type=\"number\" id=\"brisque_center_input\" name=\"brisque_center\" "
    "placeholder=\"Your lucky number\" min=\"1\" max=\"36\">";
static_assert(sizeof input_anchor - 1 == 158);
inline constexpr char call_anchor[] = "toggleLattixOptions();";
static_assert(sizeof call_anchor - 1 == 22);
inline constexpr char reset_anchor[] = "brisqueInput.value = \"\";";
static_assert(sizeof reset_anchor - 1 == 24);

// Docstrings of the removal functions.
inline constexpr char html_doc[] = R"tz(
    Removes all blocks of code in an HTML file starting with any marker in start_markers
    until the corresponding closing tag.
    
    :param file_path: Path to the HTML file.
    :param start_markers: List of start markers that signify the beginning of a block to remove.
    )tz";
static_assert(sizeof html_doc - 1 == 282);

inline constexpr char js_doc[] = R"tz(
    Removes all blocks of code in a file starting with any marker in start_markers until the next closing brace.
    
    :param file_path: Path to the JavaScript file.
    :param start_markers: List of start markers that signify the beginning of a block to remove.
    )tz";
static_assert(sizeof js_doc - 1 == 271);

}  // namespace installer::texts
