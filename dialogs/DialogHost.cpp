/*
 * Passes a dialog's help request on to the host's help.
 */
#include "dialogs/DialogHost.h"

#include "lib/pm/OHelp.h"

void showHelpPanel(DialogHost* host, ULONG panel) {
    if (OHelp* help = host ? host->help() : nullptr)
        help->showHelp(panel);
}
