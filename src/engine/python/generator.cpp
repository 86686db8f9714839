#include "engine/python/generator.hpp"

#include <cstring>
#include <new>

namespace engine {

using pyframe::Ref;

namespace {

// The pieces of the standard `random` module that the fast draws stand in
// for, noted the first time the module bound as `random` proves to be the
// standard one. Later checks compare identities with these, so a piece
// replaced afterwards (on the module, the class, its base or the instance)
// sends the simulator back to calling random.randint. Strong references,
// kept for the life of the process like the module's other constants.
struct StandardRandom {
    PyObject* module;
    PyObject* module_dict;    // borrowed from module: a module's dict is never replaced
    PyTypeObject* type;       // random.Random
    PyTypeObject* base;       // _random.Random
    PyObject* mro;            // (Random, _random.Random, object)
    PyObject* randint;        // the functions, with what a caller may swap on them
    PyObject* randint_code;
    PyObject* randrange;
    PyObject* randrange_code;
    PyObject* randrange_defaults;
    PyObject* randbelow;
    PyObject* randbelow_code;
    PyObject* randbelow_defaults;
    PyObject* getrandbits;    // the base type's method descriptors
    PyObject* getstate;
    PyObject* setstate;
    PyCFunction getrandbits_o;  // its C function when it takes one argument (METH_O), else nullptr
    PyObject* index;          // random._index and random._ONE, which randrange reads
    PyObject* one;
};

StandardRandom* standard = nullptr;

// Looking a key up in a dictionary compares it with the stored keys of the
// same hash; while every stored key is an exact str, that is C code alone.
// A key of any other type (a str subclass with its own __eq__, say) runs
// Python code, which could rebind or free what the check is looking at, and
// which a per-spin randint call would never run: with such a key anywhere
// the chain is read, draws go through random.randint itself. The namespaces
// the check reads are scanned once, then watched: the watcher notes any new
// key that is not an exact str, and only then are they scanned again.
bool text_keys_only(PyObject* dict) noexcept {
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(dict, &position, &key, &value))
        if (!PyUnicode_CheckExact(key)) return false;
    return true;
}

class WatchedNamespaces {
public:
    // Scans `dict` and watches it from now on (for the life of the process);
    // false when it holds a key that is not an exact str, or cannot be watched.
    bool add(PyObject* dict) noexcept {
        for (std::size_t i = 0; i < count_; ++i)
            if (dicts_[i] == dict) return text_keys_only(dict);
        if (!PyDict_CheckExact(dict) || count_ == kMost || !start() || !text_keys_only(dict)) return false;
        if (PyDict_Watch(watcher_, dict) < 0) {
            PyErr_Clear();
            return false;
        }
        dicts_[count_++] = Py_NewRef(dict);
        return true;
    }

    // Whether every watched namespace holds exact str keys only.
    bool plain() noexcept {
        if (changed_) {
            changed_ = false;
            plain_ = true;
            for (std::size_t i = 0; i < count_ && plain_; ++i) plain_ = text_keys_only(dicts_[i]);
        }
        return plain_;
    }

private:
    static constexpr std::size_t kMost = 8;

    bool start() noexcept {
        if (watcher_ >= 0) return true;
        watcher_ = PyDict_AddWatcher(&on_event);
        if (watcher_ >= 0) return true;
        PyErr_Clear();
        return false;
    }

    // Runs inside the interpreter's dictionary code: notes, and nothing else.
    static int on_event(PyDict_WatchEvent event, PyObject*, PyObject* key, PyObject*) noexcept {
        // (a removal may take the last foreign key away: looked at again)
        if ((event == PyDict_EVENT_ADDED && !PyUnicode_CheckExact(key)) || event == PyDict_EVENT_CLONED ||
            event == PyDict_EVENT_DELETED || event == PyDict_EVENT_CLEARED || event == PyDict_EVENT_DEALLOCATED)
            changed_ = true;
        return 0;
    }

    static inline bool changed_ = false;
    int watcher_ = -1;
    bool plain_ = true;
    std::size_t count_ = 0;
    PyObject* dicts_[kMost] = {};  // strong
};

WatchedNamespaces watched;

// d[key] without raising: nullptr when missing or when the lookup failed
// (or when there is no dict: a static type keeps its own elsewhere, and is
// then not one of the standard pieces, which are heap types).
PyObject* item(PyObject* dict, PyObject* key) noexcept {
    if (dict == nullptr) return nullptr;
    PyObject* found = PyDict_GetItemWithError(dict, key);
    if (found == nullptr) PyErr_Clear();
    return found;
}

// `name` as the module's code sees it (namespace, then builtins), or nullptr.
PyObject* global(const pyframe::ModuleRecord& module, PyObject* name) noexcept {
    PyObject* found = item(module.namespace_, name);
    return found != nullptr ? found : item(module.builtins, name);
}

bool same_text(PyObject* a, PyObject* b) noexcept {
    return a != nullptr && b != nullptr && PyUnicode_Check(a) && PyUnicode_Check(b) &&
           PyUnicode_Compare(a, b) == 0;
}

// A plain function that the module body with namespace `globals` defined,
// with the expected names; its code object through `code`. The namespace
// identifies the module's own functions: the file name compiled into their
// code need not be the module's __file__ (a standard library installed or
// bundled as compiled files only, or zipped).
bool is_module_function(PyObject* function, PyObject* globals, PyObject* qualname, PyObject* name,
                        PyObject** code) noexcept {
    if (function == nullptr || !PyFunction_Check(function) || Py_TYPE(function) != &PyFunction_Type) return false;
    auto* f = reinterpret_cast<PyFunctionObject*>(function);
    auto* co = reinterpret_cast<PyCodeObject*>(f->func_code);
    if (f->func_globals != globals || !same_text(f->func_qualname, qualname) || !same_text(f->func_name, name) ||
        !same_text(co->co_qualname, qualname) || !same_text(co->co_name, name))
        return false;
    if (f->func_kwdefaults != nullptr) return false;
    *code = reinterpret_cast<PyObject*>(co);
    return true;
}

// A C method of `base` itself named `name`.
PyObject* base_method(PyTypeObject* base, PyObject* name) noexcept {
    PyObject* descriptor = item(base->tp_dict, name);
    if (descriptor == nullptr || Py_TYPE(descriptor) != &PyMethodDescr_Type) return nullptr;
    if (reinterpret_cast<PyMethodDescrObject*>(descriptor)->d_common.d_type != base) return nullptr;
    return descriptor;
}

// `object` is the int 1.
bool is_one(PyObject* object) noexcept {
    if (object == nullptr || !PyLong_CheckExact(object)) return false;
    int overflow = 0;
    return PyLong_AsLongAndOverflow(object, &overflow) == 1 && overflow == 0;
}

// Notes the pieces of `module` when it is the standard library's `random`,
// unaltered as far as the fast draws depend on it.
bool take_standard(PyObject* module) noexcept {
    if (!PyModule_CheckExact(module)) return false;
    PyObject* dict = PyModule_GetDict(module);
    if (!text_keys_only(dict)) return false;
    PyObject* name = PyModule_GetNameObject(module);
    if (name == nullptr) {
        PyErr_Clear();
        return false;
    }
    const bool named_random = same_text(name, names.random);
    Py_DECREF(name);
    PyObject* type_object = item(dict, names.Random);
    if (!named_random || type_object == nullptr || !PyType_Check(type_object)) return false;

    auto* type = reinterpret_cast<PyTypeObject*>(type_object);
    PyObject* mro = type->tp_mro;
    if (!PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE) || mro == nullptr || !PyTuple_CheckExact(mro) ||
        PyTuple_GET_SIZE(mro) != 3 || PyTuple_GET_ITEM(mro, 0) != type_object ||
        PyTuple_GET_ITEM(mro, 2) != reinterpret_cast<PyObject*>(&PyBaseObject_Type) ||
        !PyType_Check(PyTuple_GET_ITEM(mro, 1)))
        return false;
    auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, 1));
    if (type->tp_base != base || std::strcmp(base->tp_name, "_random.Random") != 0 ||
        type->tp_getattro != PyObject_GenericGetAttr || base->tp_getattro != PyObject_GenericGetAttr ||
        type->tp_dict == nullptr || base->tp_dict == nullptr || !text_keys_only(type->tp_dict) ||
        !text_keys_only(base->tp_dict))
        return false;

    PyObject* type_dict = type->tp_dict;
    PyObject* randint = item(type_dict, names.randint);
    PyObject* randrange = item(type_dict, names.randrange);
    PyObject* randbelow = item(type_dict, names.randbelow);
    PyObject *randint_code = nullptr, *randrange_code = nullptr, *randbelow_code = nullptr;
    if (!is_module_function(randint, dict, names.qualname_randint, names.randint, &randint_code) ||
        !is_module_function(randrange, dict, names.qualname_randrange, names.randrange, &randrange_code) ||
        randbelow != item(type_dict, names.randbelow_with_getrandbits) ||
        !is_module_function(randbelow, dict, names.qualname_randbelow, names.randbelow_with_getrandbits,
                            &randbelow_code) ||
        item(type_dict, names.getrandbits) != nullptr)
        return false;

    PyObject* getrandbits = base_method(base, names.getrandbits);
    PyObject* getstate = base_method(base, names.getstate);
    PyObject* setstate = base_method(base, names.setstate);
    PyObject* index = item(dict, names.index);
    PyObject* one = item(dict, names.one);
    if (getrandbits == nullptr || getstate == nullptr || setstate == nullptr || index == nullptr || !is_one(one))
        return false;
    const PyMethodDef* bits_def = reinterpret_cast<PyMethodDescrObject*>(getrandbits)->d_method;
    if (!watched.add(dict) || !watched.add(type->tp_dict) || !watched.add(base->tp_dict)) return false;

    auto* noted = new (std::nothrow) StandardRandom{
        Py_NewRef(module), dict, reinterpret_cast<PyTypeObject*>(Py_NewRef(type_object)),
        reinterpret_cast<PyTypeObject*>(Py_NewRef(reinterpret_cast<PyObject*>(base))), Py_NewRef(mro),
        Py_NewRef(randint), Py_NewRef(randint_code), Py_NewRef(randrange), Py_NewRef(randrange_code),
        Py_XNewRef(PyFunction_GET_DEFAULTS(randrange)), Py_NewRef(randbelow), Py_NewRef(randbelow_code),
        Py_XNewRef(PyFunction_GET_DEFAULTS(randbelow)), Py_NewRef(getrandbits), Py_NewRef(getstate),
        Py_NewRef(setstate), bits_def->ml_flags == METH_O ? bits_def->ml_meth : nullptr, Py_NewRef(index),
        Py_NewRef(one)};
    if (noted == nullptr) return false;
    standard = noted;
    return true;
}

// Nothing that randint(0, 36) reaches has been replaced since it was noted.
bool unaltered(const StandardRandom& s, PyObject* generator) noexcept {
    // The three functions it runs, as objects.
    if (PyFunction_GET_CODE(s.randint) != s.randint_code || PyFunction_GET_DEFAULTS(s.randint) != nullptr ||
        PyFunction_GET_KW_DEFAULTS(s.randint) != nullptr || PyFunction_GET_CODE(s.randrange) != s.randrange_code ||
        PyFunction_GET_DEFAULTS(s.randrange) != s.randrange_defaults ||
        PyFunction_GET_KW_DEFAULTS(s.randrange) != nullptr || PyFunction_GET_CODE(s.randbelow) != s.randbelow_code ||
        PyFunction_GET_DEFAULTS(s.randbelow) != s.randbelow_defaults ||
        PyFunction_GET_KW_DEFAULTS(s.randbelow) != nullptr)
        return false;
    // The class and its base, as the generator's attribute lookups see them.
    if (s.type->tp_mro != s.mro || s.type->tp_getattro != PyObject_GenericGetAttr ||
        s.base->tp_getattro != PyObject_GenericGetAttr)
        return false;
    PyObject* type_dict = s.type->tp_dict;
    if (item(type_dict, names.randint) != s.randint || item(type_dict, names.randrange) != s.randrange ||
        item(type_dict, names.randbelow) != s.randbelow || item(type_dict, names.getrandbits) != nullptr ||
        item(s.base->tp_dict, names.getrandbits) != s.getrandbits)
        return false;
    // The instance's own attributes, which come before the class's functions.
    PyObject* own = PyObject_GenericGetDict(generator, nullptr);
    if (own == nullptr) {
        PyErr_Clear();
        return false;
    }
    const bool clean = PyDict_CheckExact(own) &&
                       (PyDict_GET_SIZE(own) == 0 ||
                        (text_keys_only(own) && item(own, names.randint) == nullptr &&
                         item(own, names.randrange) == nullptr && item(own, names.randbelow) == nullptr &&
                         item(own, names.getrandbits) == nullptr));
    Py_DECREF(own);
    if (!clean) return false;
    // The module globals randrange reads.
    return item(s.module_dict, names.index) == s.index && item(s.module_dict, names.one) == s.one;
}

// The host module's namespace and the builtins, which the lookup of `random`
// reads, watched from the first check on (one module draws by its own
// `random`: the strategy module).
bool module_namespaces_plain(const pyframe::ModuleRecord& module) noexcept {
    static const pyframe::ModuleRecord* watching = nullptr;
    if (watching != &module && watched.add(module.namespace_) && watched.add(module.builtins)) watching = &module;
    return watching == &module && watched.plain();
}

// The rule itself: `generator` is a plain random.Random, and nothing its
// randint(0, 36) reaches has been replaced.
bool standard_and_unaltered(PyObject* generator) noexcept {
    return Py_TYPE(generator) == standard->type && unaltered(*standard, generator);
}

}  // namespace

Ref standard_generator(const pyframe::ModuleRecord& module) noexcept {
    // Past this test no lookup below can run Python code, so nothing looked
    // at can change or go away while the check runs; the references are
    // strong all the same.
    if (!module_namespaces_plain(module)) return {};
    Ref random = Ref::borrow(global(module, names.random));
    if (!random) return {};
    if (standard == nullptr && !take_standard(random.get())) return {};
    const StandardRandom& s = *standard;
    if (random.get() != s.module) return {};
    PyObject* bound = item(s.module_dict, names.randint);
    if (bound == nullptr || Py_TYPE(bound) != &PyMethod_Type || PyMethod_GET_FUNCTION(bound) != s.randint)
        return {};
    Ref generator = Ref::borrow(PyMethod_GET_SELF(bound));
    if (!standard_and_unaltered(generator.get())) return {};
    return generator;
}

bool is_standard_generator(PyObject* generator) noexcept {
    if (standard == nullptr) {
        // The standard pieces, from the `random` that `import random` gives.
        PyObject* modules = PyImport_GetModuleDict();
        if (modules == nullptr || !PyDict_CheckExact(modules) || !text_keys_only(modules)) return false;
        PyObject* module = item(modules, names.random);
        if (module == nullptr || !take_standard(module)) return false;
    }
    return standard_and_unaltered(generator);
}

unsigned draw_bits(PyObject* generator) {
    PyObject* bits;
    if (standard->getrandbits_o != nullptr) {
        bits = standard->getrandbits_o(generator, numbers.getrandbits_width);
    } else {
        PyObject* args[] = {generator, numbers.getrandbits_width};
        bits = PyObject_Vectorcall(standard->getrandbits, args, 2, nullptr);
    }
    if (bits == nullptr) pyframe::fail();
    const long value = PyLong_AsLong(bits);
    Py_DECREF(bits);
    if (value == -1 && PyErr_Occurred()) pyframe::fail();
    return static_cast<unsigned>(value);
}

Ref read_state(PyObject* generator) {
    PyObject* args[] = {generator};
    return pyframe::check(PyObject_Vectorcall(standard->getstate, args, 1, nullptr));
}

void write_state(PyObject* generator, PyObject* state) {
    PyObject* args[] = {generator, state};
    pyframe::check(PyObject_Vectorcall(standard->setstate, args, 2, nullptr));
}

}  // namespace engine
