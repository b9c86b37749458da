/*
 * Checks the tree pages of a drive's details: the Identify tree of a SAS drive and of a Samsung
 * ATA drive, and the Log Sense list of a simulated SAS drive that is built from raw log pages.
 * Each test adds simulated drives, starts the main window's device list and creates a page for the
 * first drive on Panel, then reads the page's model, tree view, texts, hints and images. Expected
 * names come from the language file through Text, so they follow whichever language is installed.
 * NodesCreated tells whether a view update rebuilt the tree.
 */
#include <gtest/gtest.h>

#include "MainWindowTestSupport.h"
#include "foundation/LanguageTables.h"
#include "foundation/SettingsKeys.h"
#include "views/qt/IdentifyFrame.h"
#include "views/qt/LogSenseFrame.h"

namespace kd {
namespace {

class TreePages : public mainwintest::TMainWindowTest {
 protected:
  // Looks a key up in the language file, which is opened anew on each call.
  std::string Text(const char* section, const char* key) {
    auto language = OpenLanguageFile();
    return LangString(*language, section, key);
  }
  QWidget Panel;
};

TEST_F(TreePages, IdentifyTreeOfAScsiDriveHasOnlyTheScsiGroups) {
  AddSasDriveWithVolume("SAS");
  StartList().Update();
  auto* page = TKDDeviceFrame::CreateForDevice<TfrmIdentify>(&Panel, DriveNames()[0], &Panel);

  std::vector<std::string> groups;
  // Every top-level node is a heading, and a SAS drive gets only these five groups, in this order.
  for (const auto& group : page->Model->Root().Children) {
    groups.push_back(group->As<TIdentifyNodeData>().Name);
    EXPECT_EQ(group->As<TIdentifyNodeData>().IsHeading, 1);
  }
  const auto key = [&](const char* k) { return Text("IDENTIFY", k); };
  EXPECT_EQ(groups,
            (std::vector<std::string>{
                key("LNG_COMMON_CONFIG"), key("LNG_ADDITIONAL_INFO"), key("LNG_VOLUME_INFORMATION"),
                key("LNG_CURRENT_LOGICAL_PARAMS"), key("LNG_ENABLED_COMMAND_SETS")}));
  const TKDTreeNode& common = *page->Model->Root().Children[0];
  std::vector<std::string> names;
  for (const auto& item : common.Children) names.push_back(item->As<TIdentifyNodeData>().Name);
  // The common group of a SCSI drive has a data bus type item and none of the ATA items.
  EXPECT_EQ(std::count(names.begin(), names.end(), key("LNG_DEVICE_INTERFACE")), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), key("LNG_ATA_DEVICE")), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), key("LNG_DATA_BUS_TYPE")), 1);
  // Only the first group is open; a heading's image follows its state.
  for (size_t i = 0; i < page->Model->Root().Children.size(); ++i) {
    // Only the first group is expanded, and its image is the open-group one.
    const TKDTreeNode* group = page->Model->Root().Children[i].get();
    EXPECT_EQ(page->vstStringTree->isExpanded(page->Model->IndexOf(group)), i == 0) << i;
  }
  EXPECT_EQ(page->GetImage(common, 0).cacheKey(), TreeImage(TTreeImage::tiGroupOpen).cacheKey());
  // The volume is a subgroup with its items below it.
  const TKDTreeNode& volumes = *page->Model->Root().Children[2];
  ASSERT_EQ(volumes.Children.size(), 1u);
  // The volume subgroup is named by the drive word and its mount path, with its own items below
  // it.
  EXPECT_EQ(volumes.Children[0]->As<TIdentifyNodeData>().Name, key("LNG_DRIVE") + " /var/lib/data");
  EXPECT_FALSE(volumes.Children[0]->Children.empty());
  // Item hints: name, colon, value.
  const TKDTreeNode& bus = *common.Children[static_cast<size_t>(
      std::find(names.begin(), names.end(), key("LNG_DATA_BUS_TYPE")) - names.begin())];
  // The hint of the value column joins the item's name and its value with a colon.
  EXPECT_EQ(page->GetCellHint(bus, 1).toStdString(), key("LNG_DATA_BUS_TYPE") + ": SAS");
}

TEST_F(TreePages, IdentifyTreeIsBuiltOncePerLanguage) {
  Sim.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "A");
  StartList().Update();
  auto* page = TKDDeviceFrame::CreateForDevice<TfrmIdentify>(&Panel, DriveNames()[0], &Panel);
  // Nodes built for the first view; expanding group 3 and two updates in the same language must
  // build none and keep it expanded.
  const int built = page->Model->NodesCreated;
  ASSERT_GT(built, 20);
  page->vstStringTree->expand(page->Model->IndexOf(page->Model->Root().Children[3].get()));
  page->UpdateView();
  page->UpdateView();
  EXPECT_EQ(page->Model->NodesCreated, built);
  EXPECT_TRUE(
      page->vstStringTree->isExpanded(page->Model->IndexOf(page->Model->Root().Children[3].get())));

  // Naming the Russian file in the settings makes the next update rebuild the whole tree, so the
  // count doubles and the names come from that file.
  OpenSettingsFile()->WriteString(Settings::LangFilePath.Section, Settings::LangFilePath.Key,
                                  (Folder / "Language" / "Russian" / "Russian.lng").string());
  page->UpdateView();
  EXPECT_EQ(page->Model->NodesCreated, 2 * built);
  EXPECT_EQ(page->Model->Root().Children[0]->As<TIdentifyNodeData>().Name,
            Text("IDENTIFY", "LNG_COMMON_CONFIG"));
}

TEST_F(TreePages, LogSenseShowsRawForLongValuesAndMarksFailures) {
  devtest::AddSasDrive(Sim, "SAS");
  // Page 03h: parameter 0 with two bytes, parameter 5 with an eight-byte counter. Page 2Fh:
  // a failure predicted (additional sense code 5Dh).
  simtest::WriteBytes(Sim.Path() / "SAS" / "log_03.bin",
                      {0x03, 0x00, 0x00, 0x12, 0x00, 0x00, 0x03, 0x02, 0x01, 0x2C, 0x00,
                       0x05, 0x03, 0x08, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05});
  // The page length 07h covers its one parameter: code 0 with three value bytes.
  simtest::WriteBytes(Sim.Path() / "SAS" / "log_2F.bin",
                      {0x2F, 0x00, 0x00, 0x07, 0x00, 0x00, 0x03, 0x03, 0x5D, 0x00, 0x26});
  StartList().Update();
  auto* page = TKDDeviceFrame::CreateForDevice<TfrmLogSense>(&Panel, DriveNames()[0], &Panel);
  // Finds the top-level row of a page and parameter code, and throws when none matches.
  const auto row = [&](int pageCode, int parameter) -> const TKDTreeNode& {
    for (const auto& node : page->Model->Root().Children) {
      const auto& d = node->As<TLogNodeData>();
      if (d.PageCode == pageCode && d.ParameterCode == parameter) return *node;
    }
    throw std::runtime_error("no such parameter");
  };
  const auto cells = [&](const TKDTreeNode& node) {
    std::vector<std::string> texts;
    for (int c = 0; c < TfrmLogSense::colCount; ++c) {
      texts.push_back(page->GetText(node, c).toStdString());
    }
    return texts;
  };
  const std::string readErrors = Text("LOG SENSE", "LNG_READ_ERR_REC_WOUT_DELAY");
  const std::string bytesRead = Text("LOG SENSE", "LNG_TOTAL_BYTES_READ");
  // Page codes read as SCSI users know them (03h, 2Fh); the other numbers follow the mode.
  EXPECT_EQ(cells(row(3, 0)), (std::vector<std::string>{"03h", "0", readErrors, "300", "01 2C"}));
  EXPECT_EQ(cells(row(3, 5)),
            (std::vector<std::string>{"03h", "5", bytesRead, "RAW", "00 00 00 01 02 03 04 05"}));
  EXPECT_EQ(cells(row(0x2F, 0))[TfrmLogSense::colPage], "2Fh");
  // Hex mode turns the parameter and the value into hex (0000h, 12Ch); the page code was already
  // hex.
  page->miHexClick();
  EXPECT_EQ(cells(row(3, 0)),
            (std::vector<std::string>{"03h", "0000h", readErrors, "12Ch", "01 2C"}));
  EXPECT_EQ(cells(row(3, 5))[TfrmLogSense::colValue], "RAW");

  // The page 2Fh row carries the danger image, an ordinary parameter the normal one, and column 1
  // has no image.
  EXPECT_EQ(page->GetImage(row(0x2F, 0), 0).cacheKey(), TreeImage(TTreeImage::tiDanger).cacheKey());
  EXPECT_EQ(page->GetImage(row(3, 0), 0).cacheKey(), TreeImage(TTreeImage::tiNormal).cacheKey());
  EXPECT_TRUE(page->GetImage(row(3, 0), 1).isNull());
  // The description row shows the description in the name column.
  const TKDTreeNode& description = *row(3, 0).Children.at(0);
  EXPECT_EQ(page->GetText(description, TfrmLogSense::colName).toStdString(),
            Text("LOG SENSE", "LNG_READ_ERR_REC_WOUT_DELAY_CAPT"));
  // Each parameter row has exactly one child, its description, so the model built twice as many
  // nodes as rows; an update leaves this count unchanged.
  EXPECT_EQ(page->Model->NodesCreated, 2 * static_cast<int>(page->Model->Root().Children.size()));
  page->UpdateView();
  EXPECT_EQ(page->Model->NodesCreated, 2 * static_cast<int>(page->Model->Root().Children.size()));
}

}  // namespace
}  // namespace kd
