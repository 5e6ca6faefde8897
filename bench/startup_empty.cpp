// The floor for a C++ program's start: nothing but the C++ runtime's own start-up.
int main() {
    return 0;
}
