// The rule written the textbook way, on scanf and printf.
#include <cstdio>

static bool is_leap_year(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int main()
{
    int year = 0;
    int day = 0;
    // NOLINTNEXTLINE(cert-err34-c): the textbook form, measured as it is
    if (std::scanf("%d%d", &year, &day) != 2 || year < 1900 || year > 2100 || day < 1 ||
        day > (is_leap_year(year) ? 29 : 28))
        std::printf("-1");
    else
        std::printf("%d", day % 7);
    return 0;
}
