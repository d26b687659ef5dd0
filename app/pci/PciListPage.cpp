// The main window's PCI controller list: the storage controllers found at creation, held in
// pciList and, as texts, in the hidden cboPci; and the link of the controller a drive sits behind.
#include "app/MainForm.h"
#include "app/pci/PciList.h"

void TfrmMainForm::ScanPciControllers() {
    pciList.clear();
    cboPci->Clear();
    if (!myIo) return;
    PciControllerList found = ::ScanPciControllers(*myIo);
    for (const std::string& text : found.texts) cboPci->Add(ui::Widen(text));
    pciList = std::move(found.pciList);
    if (cboPci->Count() > 0) cboPci->SetItemIndex(0);
}

std::string TfrmMainForm::GetPcieLinkText(int bus) {
    if (!myIo) return "---";
    return ::GetPcieLinkText(*myIo, pciList, bus);
}
