// Never compiled: the include check is shown refusing this line.
#include "../dictionaries/apostrophes.h"
