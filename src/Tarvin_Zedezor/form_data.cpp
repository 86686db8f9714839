// The reader of the host's form data file: the user's group and progression
// choices, stored by the host as one JSON document.
#include "engine/python/terms.hpp"
#include "functions.hpp"
#include "pyframe/call.hpp"

namespace strategy {

using pyframe::check;

Ref read_data_from_file(PyObject* file_path) {
    // An empty file means no form data is waiting; it is not even opened.
    Ref os = record.global(strings.os);
    Ref stat = check(PyObject_GetAttr(os.get(), strings.stat));
    Ref status = pyframe::call(stat.get(), {file_path});
    Ref size = check(PyObject_GetAttr(status.get(), strings.st_size));
    if (pyframe::compare(size.get(), engine::numbers.zero, Py_EQ)) return Ref::borrow(Py_None);

    // with open(file_path, "r") as file: data = json.load(file)
    Ref manager = pyframe::call(builtins.open, {file_path, strings.mode_read});
    Ref exit = check(PyObject_GetAttr(manager.get(), strings.exit));
    Ref enter = check(PyObject_GetAttr(manager.get(), strings.enter));
    Ref file = pyframe::call(enter.get(), {});
    Ref data;
    try {
        Ref json = record.global(strings.json);
        Ref load = check(PyObject_GetAttr(json.get(), strings.load));
        data = pyframe::call(load.get(), {file.get()});
    } catch (const pyframe::Failure& failure) {
        PyObject* raised = PyErr_GetRaisedException();
        Ref pending = Ref::steal(raised);
        Ref type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(raised)));
        PyObject* raised_traceback = PyException_GetTraceback(raised);
        Ref traceback = raised_traceback ? Ref::steal(raised_traceback) : Ref::borrow(Py_None);
        Ref handled = pyframe::call(exit.get(), {type.get(), raised, traceback.get()});
        if (pyframe::truth(handled.get())) {
            PyErr_Format(PyExc_UnboundLocalError, "local variable '%s' referenced before assignment", "data");
            pyframe::fail();
        }
        PyErr_SetRaisedException(pending.release());
        throw failure;
    }
    pyframe::call(exit.get(), {Py_None, Py_None, Py_None});
    return data;
}

Ref process_data(PyObject* data) {
    Ref get_group = check(PyObject_GetAttr(data, strings.get));
    Ref group = pyframe::call(get_group.get(), {strings.group_key});
    Ref get_prog = check(PyObject_GetAttr(data, strings.get));
    Ref progression = pyframe::call(get_prog.get(), {strings.prog_key});
    return check(PyTuple_Pack(2, group.get(), progression.get()));
}

}  // namespace strategy
