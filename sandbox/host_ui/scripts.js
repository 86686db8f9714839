// The sample host page's script: each strategy's own settings show, and
// are required, only while that strategy is chosen; starting hands the
// form's values over (here: shows them).

document.addEventListener('DOMContentLoaded', function () {
    toggleLattixOptions();
    toggleBrisqueOptions();
    handOverOnStart();
});

function toggleLattixOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var lattixOptions = document.getElementById('option_menu_lattix_container');
    var lattixMenu = document.getElementById('option_menu_lattix_level');

    strategyDropdown.addEventListener('change', function () {
        if (this.value === 'Lattix') {
            lattixOptions.classList.remove('hidden');
            lattixMenu.setAttribute('required', 'required');
        } else {
            lattixOptions.classList.add('hidden');
            lattixMenu.removeAttribute('required');
            lattixMenu.value = "";
        }
    });
}

function toggleBrisqueOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var brisqueOptions = document.getElementById('brisque_center_container');
    var brisqueInput = document.getElementById('brisque_center_input');

    strategyDropdown.addEventListener('change', function () {
        if (this.value === 'Brisque') {
            brisqueOptions.classList.remove('hidden');
            brisqueInput.setAttribute('required', 'required');
        } else {
            brisqueOptions.classList.add('hidden');
            brisqueInput.removeAttribute('required');
            brisqueInput.value = "";
        }
    });
}

// The host reads the values under the fields' names and stores them as its
// form data; the page shows what it would hand over.
function handOverOnStart() {
    var form = document.getElementById('strategy_form');
    var status = document.getElementById('form_status');

    form.addEventListener('submit', function (event) {
        event.preventDefault();
        var values = {};
        new FormData(form).forEach(function (value, key) {
            values[key] = value;
        });
        status.textContent = 'Started with ' + JSON.stringify(values, null, 2);
        status.dataset.submitted = 'true';
    });
}
