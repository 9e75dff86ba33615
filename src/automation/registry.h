#pragma once
// The ProgID registry: creation of automation objects by programmatic identifier.
//
// Every class of the system is registered under "Trovano.<Class>" the first time the registry
// is used (the classes of the libraries that are part of this build). Identifiers match
// without regard to ASCII case, as the platform's registry keys do.
//
// Thread safety: every function may be called from any thread; registering while another
// thread creates objects is safe. The registry lives once per process (in this library).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/object.h"

namespace trovano::automation {

using ObjectFactory = std::function<ObjectPtr()>;

// Creates a new object of the class registered under `prog_id`; an unknown identifier fails
// with Error 429. The caller owns the object (shared, released with its last reference).
__attribute__((visibility("default"))) ObjectPtr CreateObject(std::u16string_view prog_id);

// Adds a class, or replaces the one registered under the same identifier.
__attribute__((visibility("default"))) void RegisterClass(std::u16string_view prog_id,
                                                          ObjectFactory factory);
// Removes a class; unknown identifiers are ignored.
__attribute__((visibility("default"))) void UnregisterClass(std::u16string_view prog_id);

// The registered identifiers, sorted.
__attribute__((visibility("default"))) std::vector<std::u16string> RegisteredProgIds();

}  // namespace trovano::automation
