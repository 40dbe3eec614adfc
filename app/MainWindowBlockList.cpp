// The block list as the window keeps it: loaded at start-up beside the phone
// book, read anew when another program changed it, and what its reads found
// wrong said on the line and in the log, once.

#include "app/MainWindow.h"

#include "blocklist/BlockList.h"
#include "settings/FileSettings.h"

void MainWindow::startBlockList(const FileSettings& files) {
    auto list = std::make_unique<BlockList>(files.blockListFile(places).safeText());
    list->setNumberPlan(numbers.load());
    list->load();
    blockList.store(list.release());
}

void MainWindow::refreshBlockList() {
    BlockList* list = blockList.load();
    if (list && list->refresh()) {
        sayBlockListNews();
    }
}

void MainWindow::sayBlockListNews() {
    BlockList* list = blockList.load();
    if (!list) {
        return;
    }
    for (const std::string& news : list->news()) {
        OString said;
        stampLine(said);
        said.append(news.c_str());
        showLine(said.getText());
    }
}
