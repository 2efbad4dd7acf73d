// Placeholder while the emulated PC is being written.
int main() { return 0; }
