/* A game in C on the kit's C interface: it prints the kit's version. */
#include <stdio.h>

#include "gamekit_c.h"

int main(void) {
    printf("gamekit %s\n", gamekit_version());
    return 0;
}
