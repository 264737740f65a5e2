// Catches an exception, then throws one nobody catches: the end of a crash.
#include <kritzelbau.h>

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

int main() {
    Bildschirm* fenster = new Bildschirm;
    try {
        std::cout << std::stoi("keine Zahl") << std::endl;
    } catch (const std::invalid_argument&) {
        std::cout << "gefangen" << std::endl;
    }
    std::vector<int> leer;
    std::cout << leer.at(3) << std::endl;
    (void)fenster;
}
