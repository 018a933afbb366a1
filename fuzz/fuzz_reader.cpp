// The programs' reader against the plain reference: the same verdict, the
// same numbers, and every number taken whole with the one byte that ends
// it, nothing past the day; where no number is there, nothing past the byte
// that shows it.
#include "reference_reader.hpp"
#include "tests/parse_text.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const parsed ours = parse_text({reinterpret_cast<const char*>(data), size});
    const reference_reading reference = reference_parse(data, size);
    if (ours.asked.has_value() != reference.asked.has_value())
        std::abort();
    if (reference.asked &&
        (ours.asked->year != reference.asked->year || ours.asked->day != reference.asked->day))
        std::abort();
    if (ours.taken != reference.taken)
        std::abort();
    return 0;
}
