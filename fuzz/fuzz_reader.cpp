// The programs' reader against the plain reference: the same verdict, the
// same numbers, and no byte taken past the one that ends the day.
#include "reference_reader.hpp"
#include "support/parse_text.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const parsed ours = parse_text({reinterpret_cast<const char*>(data), size});
    const auto reference = reference_parse(data, size);
    if (ours.asked.has_value() != reference.has_value())
        std::abort();
    if (reference && (ours.asked->year != reference->year || ours.asked->day != reference->day ||
                      ours.taken != reference->taken))
        std::abort();
    return 0;
}
