// Asks on the console, answers there, and writes the answer in the window too.
#include <kritzelbau.h>

#include <iostream>
#include <string>

int main() {
    Bildschirm* fenster = new Bildschirm;
    Buntstift* stift = new Buntstift;
    std::cout << "Wie heißt du? " << std::flush;
    std::string name;
    std::getline(std::cin, name);
    std::cout << "Hallo " << name << "!" << std::endl;
    std::cerr << "fertig" << std::endl;
    stift->GeheZu(40, 40);
    stift->TextAusgeben("Hallo " + name);
    delete stift;
    (void)fenster; // kept: no "Beenden" dialog
}
