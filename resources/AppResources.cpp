#include "resources/AppResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be called outside any namespace.
static void initAppQrc()
{
    Q_INIT_RESOURCE(app);
    Q_INIT_RESOURCE(icons);
}

void initAppResources() { initAppQrc(); }
