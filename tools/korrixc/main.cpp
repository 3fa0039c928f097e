// korrixc: the authoring tool.
#include <cstdio>

int main() { return 1; }
