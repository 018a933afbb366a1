// Each program's whole answer, from the bytes of its input, against the
// reference reader and the standard library's calendar.
#include "febcheck/rule.hpp"
#include "febquick/rule.hpp"
#include "reference_reader.hpp"
#include "tests/oracle.hpp"
#include "tests/parse_text.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto asked = parse_text({reinterpret_cast<const char*>(data), size}).asked;
    const auto reference = reference_parse(data, size).asked;

    const std::int32_t febcheck = answer_to(asked, febcheck_answer);
    const std::int32_t febquick = answer_to(asked, febquick_answer);
    const std::int32_t expected_febcheck =
        reference ? oracle_febcheck(reference->year, reference->day) : -1;
    const std::int32_t expected_febquick =
        reference ? oracle_febquick(reference->year, reference->day) : -1;
    if (febcheck != expected_febcheck || febquick != expected_febquick)
        std::abort();
    return 0;
}
