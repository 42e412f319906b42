// The floor of the start-up benchmark: a program that does nothing, linked
// with exactly the libraries the command-line program links (shared ones
// loaded, schema libraries linked whole and registering their types).
int main() { return 0; }
