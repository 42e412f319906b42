// The floor of the start-up benchmark: a program that does nothing, built
// with exactly the link line of the command-line program (schema libraries
// linked whole and registering their types). The linker keeps only the
// shared libraries a program references, so those only the command-line
// program's own code needs are its cost, not the floor's.
int main() { return 0; }
