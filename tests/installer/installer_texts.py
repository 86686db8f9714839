"""The texts the installer writes and the anchors it looks for, written out
independently of the module's source: each text as rows of (leading spaces,
characters, trailing spaces), so that the invisible spaces are counted, not
guessed."""

CODE1_ROWS = [
    (44, '<option value="Tarvin Zedezor">Tarvin Zedezor</option>', 0),
]

CODE2_ROWS = [
    (36, '<div id="option_menu_tarvin_zedezor_groups_container" class="hidden">', 0),
    (40, '<select id="option_menu_Tarvin_Zedezor_group" name="option_menu_Tarvin_Zedezor_group" >', 0),
    (44, '<option value="" disabled selected>Choose your groups:</option>', 0),
    (44, '<option value="Groups A and B"> Group A and Group B</option>', 0),
    (44, '<option value="Groups A and C"> Group A and Group C</option>', 0),
    (44, '<option value="Groups A and D"> Group A and Group D</option>', 0),
    (44, '<option value="Groups B and C"> Group B and Group C</option>', 0),
    (44, '<option value="Groups B and D"> Group B and Group D</option>', 0),
    (44, '<option value="Groups C and D"> Group C and Group D</option>', 0),
    (44, '<option value="Tarvin change streets">Choose the 2 last-missing groups</option>', 0),
    (40, '</select>', 1),
    (36, '</div>', 0),
    (0, '', 0),
    (36, '<div id="option_menu_Tarvin_Zedezor_prog_container" class="hidden">', 0),
    (40, '<select id="option_menu_Tarvin_Zedezor_prog" name="option_menu_Tarvin_Zedezor_prog" >', 0),
    (44, '<option value="" disabled selected>Progression options:</option>', 0),
    (44, '<option value="Tarvin Zedezor Martingale">Martingale</option>', 0),
    (44, '<option value="Tarvin Zedezor Fibonacci">Fibonacci</option>', 0),
    (40, '</select>', 4),
]

CODE3_ROWS = [
    (0, 'toggleTarvinZedezorOptions();', 0),
]

CODE4_ROWS = [
    (0, 'function toggleTarvinZedezorOptions() {', 0),
    (4, "var strategyDropdown = document.getElementById('option_menu_strategy');", 0),
    (4, "var tarvinZedezorGroupsOptions = document.getElementById('option_menu_tarvin_zedezor_groups_container');", 1),
    (4, "var tarvinZedezorGroupsMenu = document.getElementById('option_menu_Tarvin_Zedezor_group');", 1),
    (4, "var tarvinZedezorProgOptions = document.getElementById('option_menu_Tarvin_Zedezor_prog_container');", 1),
    (4, "var tarvinZedezorProgMenu = document.getElementById('option_menu_Tarvin_Zedezor_prog');", 1),
    (0, '', 0),
    (4, '// Event listener for strategy selection', 0),
    (4, "strategyDropdown.addEventListener('change', function () {", 0),
    (8, "if (this.value === 'Tarvin Zedezor') {", 0),
    (12, "tarvinZedezorGroupsOptions.classList.remove('hidden');", 1),
    (12, "tarvinZedezorGroupsMenu.setAttribute('required', 'required');", 0),
    (12, "tarvinZedezorProgOptions.classList.remove('hidden');", 1),
    (12, "tarvinZedezorProgMenu.setAttribute('required', 'required');", 0),
    (8, '} else {', 0),
    (12, "tarvinZedezorGroupsOptions.classList.add('hidden');", 1),
    (12, "tarvinZedezorGroupsMenu.removeAttribute('required');", 1),
    (12, 'tarvinZedezorGroupsMenu.value = "";', 1),
    (12, "tarvinZedezorProgOptions.classList.add('hidden');", 1),
    (12, "tarvinZedezorProgMenu.removeAttribute('required');", 1),
    (12, 'tarvinZedezorProgMenu.value = "";', 1),
]


def text(rows):
    return "\n" + "".join(" " * lead + chars + " " * trail + "\n" for lead, chars, trail in rows)


CODE1 = text(CODE1_ROWS)
CODE2 = text(CODE2_ROWS)
CODE3 = text(CODE3_ROWS)
CODE4 = text(CODE4_ROWS)

OPTION_ANCHOR = '<option value="Zenthar">Zenthar</option> '
INPUT_ANCHOR = " " * 40 + (
    '<input type="number" id="brisque_center_input" name="brisque_center" '
    'placeholder="Your lucky number" min="1" max="36">'
)
CALL_ANCHOR = "toggleLattixOptions();"
RESET_ANCHOR = 'brisqueInput.value = "";'


def docstring(lines):
    return "\n" + "".join("    " + line + "\n" for line in lines) + "    "


HTML_DOC = docstring([
    "Removes all blocks of code in an HTML file starting with any marker in start_markers",
    "until the corresponding closing tag.",
    "",
    ":param file_path: Path to the HTML file.",
    ":param start_markers: List of start markers that signify the beginning of a block to remove.",
])
JS_DOC = docstring([
    "Removes all blocks of code in a file starting with any marker in start_markers until the next closing brace.",
    "",
    ":param file_path: Path to the JavaScript file.",
    ":param start_markers: List of start markers that signify the beginning of a block to remove.",
])
