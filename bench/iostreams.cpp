// The rule written the textbook way, on iostreams.
#include <iostream>

static bool is_leap_year(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int main()
{
    int year = 0;
    int day = 0;
    if (!(std::cin >> year >> day) || year < 1900 || year > 2100 || day < 1 ||
        day > (is_leap_year(year) ? 29 : 28))
        std::cout << -1;
    else
        std::cout << day % 7;
    return 0;
}
