// The `trovano` Python module: creates the system's objects by ProgID and calls them
// late-bound, converting Python values to variants and back.
//
//   str         <-> String (UTF-16; lone surrogates kept)
//   int         <-> Long (signed 32-bit; outside the range: Error 6)
//   bool        <-> Boolean
//   float       <-> Double
//   bytes, bytearray, memoryview -> Byte(); Byte() -> bytes
//   list, tuple -> array; array -> list
//   trovano objects (including Application, ScriptingContext) <-> Object; None -> Nothing
//   Empty -> None
//   trovano.Ref(value) passes an argument by reference: a by-reference parameter writes its
//   value back into ref.value.
//
// Every failure of a call is a trovano.Error with `number` and `description`. Calls release
// the GIL; each object is locked for the length of a call so that threads take turns.

#include <pybind11/eval.h>
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "automation/host_objects.h"
#include "automation/object.h"
#include "automation/registry.h"
#include "automation/variant.h"
#include "platform/message_box.h"
#include "shared/error.h"
#include "shared/text.h"

namespace py = pybind11;
using trovano::Error;
using trovano::ErrorNumber;
using namespace trovano::automation;

namespace {

// Nesting of lists deeper than this is refused (a list that contains itself would never end).
constexpr int kMaxNesting = 64;

// ---- Python wrappers -------------------------------------------------------------------------

struct PyHandle {
  explicit PyHandle(ObjectPtr o) : object(std::move(o)) {}
  virtual ~PyHandle() = default;
  ObjectPtr object;
};

// Holds the same object twice: the base's ObjectPtr serves late-bound calls, the typed pointer
// reaches the store without a cast. The base is built first and copies the pointer, so the move
// into the member comes after its last use.
struct PyApplication : PyHandle {
  explicit PyApplication(std::shared_ptr<ApplicationObject> app)
      : PyHandle(app), application(std::move(app)) {}
  trovano::ApplicationStore& store() { return *application->impl().store(); }
  std::shared_ptr<ApplicationObject> application;
};

struct PyScriptingContext : PyHandle {
  explicit PyScriptingContext(std::shared_ptr<ScriptingContextObject> ctx)
      : PyHandle(ctx), context(std::move(ctx)) {}
  std::shared_ptr<ScriptingContextObject> context;
};

// A method already resolved to its slot number, so calling it needs no lookup by name. It shares
// ownership of the C++ handle and not of the Python instance, so keeping it in that instance's
// dictionary makes no reference cycle.
struct PyMethod {
  std::shared_ptr<PyHandle> target;
  int32_t slot;
};

// Call reads the value before the invocation and may replace it afterwards. It is unwrapped only
// as a direct argument; inside a list ToVariant finds no variant form for it.
struct PyRef {
  py::object value;
};

// ---- Text ------------------------------------------------------------------------------------

std::u16string ToU16(PyObject* text) {
  // These macros do not check the type, so the caller must pass a str; ToVariant tests that first.
  Py_ssize_t length = PyUnicode_GET_LENGTH(text);
  int kind = PyUnicode_KIND(text);
  const void* data = PyUnicode_DATA(text);
  std::u16string out;
  // Python stores a str in units of 1, 2 or 4 bytes, as its widest character needs. The two narrow
  // kinds hold nothing above U+FFFF, so each unit widens to one UTF-16 unit, lone surrogates
  // included.
  if (kind == PyUnicode_1BYTE_KIND) {
    const auto* units = static_cast<const Py_UCS1*>(data);
    out.assign(units, units + length);
  } else if (kind == PyUnicode_2BYTE_KIND) {
    const auto* units = static_cast<const Py_UCS2*>(data);
    out.assign(units, units + length);
  } else {
    const auto* points = static_cast<const Py_UCS4*>(data);
    // The extra 8 units leave room for a few surrogate pairs; with more of them the string simply
    // grows.
    out.reserve(length + 8);
    for (Py_ssize_t i = 0; i < length; ++i) {
      Py_UCS4 c = points[i];
      if (c > 0xFFFF) {
        // Splits the 20 bits left after the subtraction into two halves of 10. U+1F600 gives
        // 0xF600, whose high half 0x3D makes 0xD83D and whose low half 0x200 makes 0xDE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
      } else {
        out.push_back(static_cast<char16_t>(c));
      }
    }
  }
  return out;
}

// The index must lie inside the text. A high surrogate that is the last unit, or that has no low
// surrogate after it, is no pair, and the caller then treats it as a single character.
bool IsPair(const std::u16string& text, size_t i) {
  return text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
         text[i + 1] <= 0xDFFF;
}

// UTF-16 to a Python str: surrogate pairs become one code point, lone surrogates stay.
py::str FromU16(const std::u16string& text) {
  // PyUnicode_New needs the number of code points and an upper bound for the widest one before
  // anything is written, so the text is walked twice. The units 0x61, 0xD83D, 0xDE00 count as 2
  // points, and a pair sets the bound to the Unicode maximum without being decoded.
  Py_ssize_t points = 0;
  Py_UCS4 max_char = 0;
  for (size_t i = 0; i < text.size(); ++i, ++points) {
    if (IsPair(text, i)) {
      max_char = 0x10FFFF;
      ++i;
    } else if (text[i] > max_char) {
      max_char = text[i];
    }
  }
  PyObject* result = PyUnicode_New(points, max_char);
  if (result == nullptr) throw py::error_already_set();
  int kind = PyUnicode_KIND(result);
  void* data = PyUnicode_DATA(result);
  Py_ssize_t at = 0;
  // Must step over pairs exactly as the counting loop did, or the writes would no longer match the
  // length allocated.
  for (size_t i = 0; i < text.size(); ++i, ++at) {
    Py_UCS4 c = text[i];
    if (IsPair(text, i)) {
      // Reverses the split in ToU16: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    PyUnicode_WRITE(kind, data, at, c);
  }
  // PyUnicode_New returned a new reference; stealing it hands over ownership without raising the
  // count again.
  return py::reinterpret_steal<py::str>(result);
}

// ---- Python -> Variant -----------------------------------------------------------------------

[[noreturn]] void TypeMismatch(py::handle value) {
  std::string type = py::str(py::type::handle_of(value).attr("__name__"));
  throw Error(ErrorNumber::kTypeMismatch,
              "Type mismatch: a Python " + type + " has no variant form");
}

// Tests the Python type from the specific to the general and copies text, bytes and lists, so the
// variant does not depend on the Python value afterwards. Trovano objects are shared, not copied.
// Needs the GIL.
Variant ToVariant(py::handle value, int depth = 0) {
  PyObject* o = value.ptr();
  if (o == Py_None) return Variant(ObjectPtr());
  // Must come before the integer test: bool is a subclass of int in Python, so True would
  // otherwise become the Long 1.
  if (PyBool_Check(o)) return Variant(o == Py_True);
  if (PyLong_Check(o)) {
    int overflow = 0;
    long long number = PyLong_AsLongLongAndOverflow(o, &overflow);
    // A number too large even for long long sets the overflow flag; 2147483648 fits there but
    // fails the range test. Both end in the same error.
    if (overflow != 0 || number < INT32_MIN || number > INT32_MAX) {
      throw Error(ErrorNumber::kOverflow);
    }
    // -1 is a valid number as well as the failure result, so only a pending Python error tells the
    // two apart.
    if (number == -1 && PyErr_Occurred()) throw py::error_already_set();
    return Variant(static_cast<int32_t>(number));
  }
  if (PyFloat_Check(o)) return Variant(PyFloat_AS_DOUBLE(o));
  if (PyUnicode_Check(o)) return Variant(ToU16(o));
  if (PyBytes_Check(o)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(o));
    return Variant(ByteArray(bytes, bytes + PyBytes_GET_SIZE(o)));
  }
  if (PyByteArray_Check(o)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(PyByteArray_AS_STRING(o));
    return Variant(ByteArray(bytes, bytes + PyByteArray_GET_SIZE(o)));
  }
  if (PyMemoryView_Check(o)) {
    Py_buffer view;
    if (PyObject_GetBuffer(o, &view, PyBUF_CONTIG_RO) != 0) {
      // The failed request left a Python error pending; it is dropped because the type mismatch is
      // reported in its place.
      PyErr_Clear();
      TypeMismatch(value);  // a view that is not one contiguous run of bytes
    }
    const auto* bytes = static_cast<const uint8_t*>(view.buf);
    ByteArray copy(bytes, bytes + view.len);
    // The exporter stays locked against resizing while the buffer is held, so it is released as
    // soon as the bytes are copied.
    PyBuffer_Release(&view);
    return Variant(std::move(copy));
  }
  if (PyList_Check(o) || PyTuple_Check(o)) {
    // The outermost list has depth 0, so 64 levels are accepted and a list at the 65th fails.
    if (depth >= kMaxNesting) throw Error(ErrorNumber::kOutOfStackSpace);
    VariantArray items;
    for (py::handle item : py::reinterpret_borrow<py::sequence>(o)) {
      items.push_back(ToVariant(item, depth + 1));
    }
    return Variant(std::move(items));
  }
  // Covers Application and ScriptingContext too, since both derive from PyHandle. The variant
  // refers to the same underlying object as the wrapper.
  if (py::isinstance<PyHandle>(value)) return Variant(value.cast<PyHandle&>().object);
  TypeMismatch(value);
}

// ---- Variant -> Python -----------------------------------------------------------------------

py::object FromVariant(const Variant& value) {
  // The reverse of ToVariant, though not exactly: Empty and Nothing both come back as None, and a
  // tuple that went in as an array comes back as a list.
  switch (value.type()) {
    case VariantType::kEmpty:
      return py::none();
    case VariantType::kBool:
      return py::bool_(value.AsBool());
    case VariantType::kInt32:
      return py::int_(value.AsInt32());
    case VariantType::kDouble:
      return py::float_(value.AsDouble());
    case VariantType::kString:
      return FromU16(value.AsString());
    case VariantType::kBytes: {
      const ByteArray& bytes = value.AsBytes();
      return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    case VariantType::kArray: {
      py::list items;
      for (const Variant& item : value.AsArray()) items.append(FromVariant(item));
      return items;
    }
    case VariantType::kObject: {
      const ObjectPtr& object = value.AsObject();
      if (!object) return py::none();
      // The special classes are tried before the plain handle, or Python would get an Object
      // without their own operations. Each conversion makes a new wrapper, so two results for one
      // object share its state but are not identical under "is".
      if (auto app = std::dynamic_pointer_cast<ApplicationObject>(object)) {
        return py::cast(std::make_shared<PyApplication>(app));
      }
      if (auto ctx = std::dynamic_pointer_cast<ScriptingContextObject>(object)) {
        return py::cast(std::make_shared<PyScriptingContext>(ctx));
      }
      return py::cast(std::make_shared<PyHandle>(object));
    }
  }
  return py::none();
}

// ---- Calls -----------------------------------------------------------------------------------

py::object Call(const PyMethod& method, py::args args, py::kwargs kwargs) {
  if (kwargs && !kwargs.empty()) {
    throw Error(448, "Named argument not found: pass arguments by position");
  }
  Object& object = *method.target->object;
  // All arguments are converted while the GIL is still held, since the invocation itself runs
  // without it.
  std::vector<Variant> values;
  values.reserve(args.size());
  // Runs parallel to the arguments; an entry stays null unless that argument came wrapped in a
  // Ref.
  std::vector<py::handle> refs(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    py::handle arg = args[i];
    if (py::isinstance<PyRef>(arg)) {
      refs[i] = arg;
      values.push_back(ToVariant(arg.cast<PyRef&>().value));
    } else {
      values.push_back(ToVariant(arg));
    }
  }
  Variant result;
  {
    // The GIL is released before the object's lock is awaited. A thread that waited with the GIL
    // held could block the lock's owner for good if that owner needs the GIL, as the message box
    // hook does. On leaving the block, also by an exception, the lock goes first and the GIL is
    // taken back last.
    py::gil_scoped_release release;
    std::lock_guard lock(object.ApartmentMutex());
    result = object.InvokeSlot(method.slot, values);
  }
  // Write-back happens only after a successful call; an exception leaves every Ref as it was. A
  // Ref given to a by-value parameter also keeps its old value.
  const MethodInfo& info = object.Table().methods()[method.slot];
  for (size_t i = 0; i < refs.size(); ++i) {
    if (refs[i] && info.params[i].by_ref) refs[i].cast<PyRef&>().value = FromVariant(values[i]);
  }
  return FromVariant(result);
}

// Called only when ordinary lookup fails, so once per object and name: the bound method is
// kept in the instance's dictionary, where later lookups find it without coming here.
py::object GetMethod(py::object self, const std::string& name) {
  // Python probes objects for optional double-underscore hooks; these get an ordinary
  // AttributeError and never reach the slot lookup.
  if (name.size() >= 2 && name.compare(0, 2, "__") == 0) throw py::attribute_error(name);
  auto handle = self.cast<std::shared_ptr<PyHandle>>();
  py::object method = py::cast(PyMethod{handle, handle->object->Slot(trovano::FromUtf8(name))});
  // Relies on the dynamic_attr option of the class bindings, which gives instances a dictionary.
  // The entry is kept under the name as the caller spelled it.
  py::setattr(self, py::str(name), method);
  return method;
}

py::list MethodNames(const PyHandle& self) {
  py::list names;
  for (const MethodInfo& method : self.object->Table().methods())
    names.append(FromU16(method.name));
  return names;
}

// Goes through a variant, so names and values need not be str; a value ToVariant refuses fails
// here with the same error as in a call.
std::u16string TextArgument(py::handle value) {
  return ToText(ToVariant(value));
}

// ---- Message box -----------------------------------------------------------------------------

// Holds a Python callable; copies share it without touching Python reference counts (they may
// be made on threads that do not hold the GIL), and the last one releases it under the GIL.
struct PythonHook {
  struct Holder {
    py::object function;
    ~Holder() {
      if (Py_IsInitialized()) {
        py::gil_scoped_acquire gil;
        // Drops the reference while the GIL is held. The member's own destructor runs after this
        // body, when the GIL is given back, and then finds nothing to release.
        function = py::object();
      } else {
        function.release();  // the interpreter is gone; leak rather than touch it
      }
    }
  };
  std::shared_ptr<Holder> holder;

  // Usually runs inside a call that has released the GIL, so it takes it back before building the
  // Python strings. Once the interpreter has gone, the message is dropped.
  void operator()(std::u16string_view text, std::u16string_view title) const {
    if (!Py_IsInitialized()) return;
    py::gil_scoped_acquire gil;
    try {
      holder->function(FromU16(std::u16string(text)), FromU16(std::u16string(title)));
    } catch (py::error_already_set& error) {
      // A Python exception from the hook is reported as unraisable and goes no further, so the
      // method that showed the message carries on.
      error.discard_as_unraisable("trovano message box hook");
    }
  }
};

void SetMessageBox(py::object function) {
  if (function.is_none()) {
    trovano::SetMessageBoxHook({});
    return;
  }
  if (!PyCallable_Check(function.ptr())) {
    throw Error(ErrorNumber::kTypeMismatch, "Type mismatch: the message box must be callable");
  }
  auto holder = std::make_shared<PythonHook::Holder>();
  holder->function = std::move(function);
  trovano::SetMessageBoxHook(PythonHook{std::move(holder)});
}

// Builds both classes by running Python source, then maps C++ errors onto them.
// MemberNotFoundError also derives from AttributeError, so hasattr and getattr with a default
// treat a missing method as absent, while "except trovano.Error" still catches it.
void DefineErrorClass(py::module_& m) {
  py::dict scope;
  py::exec(R"(
class Error(Exception):
    """A failed call: `number` is the automation error number, `description` its text."""
    def __init__(self, number, description):
        super().__init__(number, description)
        self.number = number
        self.description = description
    def __str__(self):
        return "error %d: %s" % (self.number, self.description)

class MemberNotFoundError(Error, AttributeError):
    """Error 438: the object has no method of that name."""
)",
           scope);
  scope["Error"].attr("__module__") = "trovano";
  scope["MemberNotFoundError"].attr("__module__") = "trovano";
  m.attr("Error") = scope["Error"];
  m.attr("MemberNotFoundError") = scope["MemberNotFoundError"];
  // The translator is registered as a plain function pointer and cannot capture, so the classes
  // have to be reachable as statics.
  static py::object error_class = scope["Error"];
  static py::object member_class = scope["MemberNotFoundError"];
  py::register_exception_translator([](std::exception_ptr error) {
    try {
      // Only the system's own Error is caught here; another exception type leaves the lambda, and
      // pybind11 passes it to the next translator.
      if (error) std::rethrow_exception(error);
    } catch (const Error& e) {
      PyObject* type = e.number() == kMemberNotFound ? member_class.ptr() : error_class.ptr();
      // PyErr_SetObject unpacks a tuple into constructor arguments, so this pair arrives as number
      // and description in Error.__init__.
      py::tuple args = py::make_tuple(e.number(), py::str(e.description()));
      PyErr_SetObject(type, args.ptr());
    }
  });
}

}  // namespace

// The compiled part of the `trovano` package, whose __init__.py presents these names.
PYBIND11_MODULE(_trovano, m) {
  m.doc() = "Trovano's classes, created by ProgID and called late-bound.";
  DefineErrorClass(m);

  // Registered before the classes that derive from it, as pybind11 requires of a base. The
  // shared_ptr holder is what lets GetMethod share the handle with a bound method.
  py::class_<PyHandle, std::shared_ptr<PyHandle>>(m, "Object", py::dynamic_attr())
      .def("__getattr__", &GetMethod)
      .def("__dir__",
           [](py::object self) {
             // Methods are resolved on demand, so the default listing would not show those not yet
             // used. The rest comes from the base object type's __dir__, because asking the
             // instance would lead back into this function.
             py::list names = MethodNames(self.cast<PyHandle&>());
             for (py::handle name : py::reinterpret_borrow<py::object>(
                                        reinterpret_cast<PyObject*>(&PyBaseObject_Type))
                                        .attr("__dir__")(self)) {
               names.append(name);
             }
             return names;
           })
      .def("__repr__", [](const PyHandle& self) {
        return "<trovano " + trovano::ToUtf8(self.object->ClassName()) + " object>";
      });

  // Has no constructor for Python; instances come from GetMethod.
  py::class_<PyMethod>(m, "Method")
      .def("__call__", &Call)
      .def("__repr__", [](const PyMethod& self) {
        const MethodInfo& info = self.target->object->Table().methods()[self.slot];
        std::string text = "<trovano method " + trovano::ToUtf8(info.name) + "(";
        for (size_t i = 0; i < info.params.size(); ++i) {
          if (i > 0) text += ", ";
          if (info.params[i].by_ref) text += "ByRef ";
          text +=
              trovano::ToUtf8(info.params[i].name) + " As " + ParamTypeName(info.params[i].type);
        }
        return text + ")>";
      });

  // Without an argument the value is None, which enters the call as Nothing; that suits a
  // parameter used only for output.
  py::class_<PyRef>(m, "Ref", "An argument passed by reference; `value` holds it.")
      .def(py::init([](py::object value) { return PyRef{std::move(value)}; }),
           py::arg("value") = py::none())
      .def_readwrite("value", &PyRef::value)
      .def("__repr__", [](const PyRef& self) {
        return "trovano.Ref(" + std::string(py::repr(self.value)) + ")";
      });

  py::class_<PyApplication, PyHandle, std::shared_ptr<PyApplication>>(
      m, "Application", "The application-wide store of named string values.", py::dynamic_attr())
      .def(py::init([]() { return std::make_shared<PyApplication>(MakeApplication()); }))
      .def("__getitem__",
           [](PyApplication& self, py::handle name) {
             return FromU16(self.store().GetText(TextArgument(name)));
           })
      .def("__setitem__",
           [](PyApplication& self, py::handle name, py::handle value) {
             self.store().SetText(TextArgument(name), TextArgument(value));
           })
      .def("__delitem__",
           [](PyApplication& self, py::handle name) { self.store().Remove(TextArgument(name)); })
      .def("__contains__",
           [](PyApplication& self, py::handle name) {
             // A name counts as present only if its text is not empty, so one that holds an empty
             // string tests as absent.
             return !self.store().GetText(TextArgument(name)).empty();
           })
      .def("__len__", [](PyApplication& self) { return self.store().Names().size(); })
      .def("keys",
           [](PyApplication& self) {
             py::list names;
             for (const std::u16string& name : self.store().Names()) names.append(FromU16(name));
             return names;
           })
      .def("clear", [](PyApplication& self) { self.store().Clear(); });

  py::class_<PyScriptingContext, PyHandle, std::shared_ptr<PyScriptingContext>>(
      m, "ScriptingContext", "What a page hands to OnStartPage: access to its application.",
      py::dynamic_attr())
      .def(py::init([](py::handle application) {
             // Checked by hand so that a wrong argument raises trovano.Error; a typed parameter
             // would make pybind11 raise its own TypeError.
             if (!py::isinstance<PyApplication>(application)) {
               throw Error(ErrorNumber::kTypeMismatch,
                           "Type mismatch: ScriptingContext needs a trovano.Application");
             }
             auto& app = application.cast<PyApplication&>();
             // The context gets the application's store itself, so values set on either side are
             // seen by the other.
             return std::make_shared<PyScriptingContext>(
                 MakeScriptingContext(app.application->impl().store()));
           }),
           py::arg("application"))
      .def_property_readonly("Application", [](PyScriptingContext& self) {
        // Each access wraps the context's store in a new Application object: the values are
        // shared, but the result is not the Python object that was passed to the constructor.
        return std::make_shared<PyApplication>(
            MakeApplication(self.context->impl().context().Application()));
      });

  // The new object passes through FromVariant so that it gets the wrapper class that fits it.
  m.def(
      "CreateObject",
      [](py::handle prog_id) { return FromVariant(Variant(CreateObject(TextArgument(prog_id)))); },
      py::arg("prog_id"),
      "A new object of the class registered under prog_id (Error 429 if none).");
  m.def(
      "prog_ids",
      []() {
        py::list ids;
        for (const std::u16string& id : RegisteredProgIds()) ids.append(FromU16(id));
        return ids;
      },
      "The registered ProgIDs.");
  m.def(
      "methods",
      [](py::handle object) {
        if (!py::isinstance<PyHandle>(object)) {
          throw Error(ErrorNumber::kTypeMismatch, "Type mismatch: not a trovano object");
        }
        return MethodNames(object.cast<PyHandle&>());
      },
      py::arg("object"), "The names of the object's methods, in slot order.");
  m.def("set_message_box", &SetMessageBox, py::arg("function"),
        "Sets the message box: function(text, title), or None for the default (standard error).");

  // The classes are shown as the package's own (trovano.Ref, not trovano._trovano.Ref).
  for (const char* name : {"Object", "Method", "Ref", "Application", "ScriptingContext"}) {
    m.attr(name).attr("__module__") = "trovano";
  }

  // Drop a Python hook before the interpreter goes away.
  py::module_::import("atexit").attr("register")(
      py::cpp_function([]() { trovano::SetMessageBoxHook({}); }));
}
