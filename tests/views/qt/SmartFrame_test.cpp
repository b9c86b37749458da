/*
 * Tests the S.M.A.R.T. attribute page. AddDrive writes a simulated SATA drive whose data and
 * threshold pages hold the given attributes. The tests then write reference values into the
 * drive's device file and check the cells, images and colours the page shows against them. Each
 * test keeps the order AddDrive, device file edits, Page, so the page reads the reference when it
 * is created. Later reference changes reach it only through UpdateView or the refresh broadcast.
 */
#include <gtest/gtest.h>

#include <QPointer>

#include "MainWindowTestSupport.h"
#include "views/qt/SmartFrame.h"

namespace kd {
namespace {

// One attribute. Value is written as both current and worst value, and only the low 48 bits of Raw
// are stored.
struct TAttr {
  uint8_t Id;
  uint8_t Value;
  uint8_t Threshold;
  uint64_t Raw;
};

class SmartPage : public mainwintest::TMainWindowTest {
 protected:
  // A SATA drive (IDENTIFY of a recorded drive) whose S.M.A.R.T. pages hold `attributes`.
  std::string AddDrive(const std::vector<TAttr>& attributes) {
    Sim.AddIniDrive("D", "[DRIVE]\nBUS=SATA\n", "SAMSUNG_HD501LJ--CR100-12");
    // Both pages are 512 bytes. Byte 0 holds the revision, and entries of 12 bytes start at offset
    // 2, so 30 attributes end at byte 361, before the checksum.
    std::vector<uint8_t> data(512, 0), thresholds(512, 0);
    data[0] = thresholds[0] = 0x10;
    for (size_t i = 0; i < attributes.size(); ++i) {
      const TAttr& a = attributes[i];
      // Data entry layout: id, flags, current value at 3, worst at 4, and raw bytes 5 to 10.
      uint8_t* entry = data.data() + 2 + 12 * i;
      entry[0] = a.Id;
      // The flags include the pre-failure bit. That bit is why attribute 3, at 20 against a
      // threshold of 21, shows as danger in the watched-change test.
      entry[1] = 0x03;
      entry[3] = a.Value;
      entry[4] = a.Value;
      // Raw is stored low byte first. (1 << 32) + 5 fits in the six bytes.
      for (int b = 0; b < 6; ++b) entry[5 + b] = static_cast<uint8_t>(a.Raw >> (8 * b));
      thresholds[2 + 12 * i] = a.Id;
      thresholds[3 + 12 * i] = a.Threshold;
    }
    for (std::vector<uint8_t>* page : {&data, &thresholds}) {
      // Byte 511 makes the sum of all 512 bytes zero modulo 256; if the first 511 add up to 0x30,
      // byte 511 is 0xD0. It is computed after the entries are filled in.
      uint8_t sum = 0;
      for (int i = 0; i < 511; ++i)
        sum = static_cast<uint8_t>(sum + (*page)[static_cast<size_t>(i)]);
      (*page)[511] = static_cast<uint8_t>(-sum);
    }
    simtest::WriteBytes(Sim.Path() / "D" / "smart_data.bin", data);
    simtest::WriteBytes(Sim.Path() / "D" / "smart_thresholds.bin", thresholds);
    // The list is started only after the files exist, so the first update reads them. This is also
    // why AddDrive is called once per test.
    StartList().Update();
    return DriveNames().at(0);
  }

  TfrmSMART* Page(const std::string& name) {
    Panel.resize(623, 420);
    return TKDDeviceFrame::CreateForDevice<TfrmSMART>(&Panel, name, &Panel);
  }

  // A linear search over the top-level rows by attribute id. It throws, so a missing row fails the
  // test with its id.
  static const TKDTreeNode& Row(const TfrmSMART& page, int id) {
    for (const auto& node : const_cast<TfrmSMART&>(page).Model->Root().Children) {
      if (node->As<TSmartNodeData>().Id == id) return *node;
    }
    throw std::runtime_error("no row for attribute " + std::to_string(id));
  }

  // Texts of every column of one row, in column order.
  static std::vector<std::string> Cells(const TfrmSMART& page, int id) {
    std::vector<std::string> cells;
    for (int c = 0; c < TfrmSMART::colCount; ++c) {
      cells.push_back(page.GetText(Row(page, id), c).toStdString());
    }
    return cells;
  }

  QWidget Panel;
};

TEST_F(SmartPage, CellsMarkValuesAgainstTheStoredReferenceInBothBases) {
  const std::string name = AddDrive({{1, 100, 50, 0},
                                     {9, 90, 0, (1ull << 32) + 5},
                                     {5, 100, 36, 3},
                                     {10, 100, 51, 2},
                                     {12, 100, 0, 0xFFFFFFFFull}});
  {
    auto file = DeviceFile(name);
    // The reference value 98 shows the current 100 as "(+2)", and the reference threshold 51 shows
    // 50 as "(-1)". The equal worst value of 100 is unmarked.
    file->WriteInteger("1", "VALUE", 98);
    file->WriteInteger("1", "THRESHOLD", 51);
    file->WriteInteger("1", "WORST", 100);
    file->WriteBool("5", "CHECKED", true);
    file->WriteString("5", "RAW", "0");
    file->WriteBool("10", "CHECKED", false);
    file->WriteString("10", "RAW", "0");
  }
  TfrmSMART* page = Page(name);
  ASSERT_EQ(page->Model->Root().Children.size(), 5u);
  EXPECT_EQ(Cells(*page, 1), (std::vector<std::string>{"1", "Raw Read Error Rate", "100 (+2)",
                                                       "50 (-1)", "100", "0", ""}));
  // A raw value of 2^32 + 5 shows its low 32 bits; the hint has all of it. No section in the
  // device file: the current numbers are the reference.
  EXPECT_EQ(Cells(*page, 9)[TfrmSMART::colRaw], "5");
  EXPECT_EQ(page->GetCellHint(Row(*page, 9), TfrmSMART::colRaw).toStdString(), "4294967301");
  EXPECT_EQ(Cells(*page, 5)[TfrmSMART::colRaw], "3 (+3)");
  // A raw value whose low 32 bits read -1 is no number, as in the other columns.
  EXPECT_EQ(Cells(*page, 12)[TfrmSMART::colRaw], "");

  page->miHexClick();
  EXPECT_EQ(page->miHex->text().toStdString(), "Dec");
  // In hex the differences are padded as well: +2 becomes +02.
  EXPECT_EQ(Cells(*page, 1), (std::vector<std::string>{"01", "Raw Read Error Rate", "64 (+02)",
                                                       "32 (-01)", "64", "00", ""}));
  EXPECT_EQ(page->GetCellHint(Row(*page, 9), TfrmSMART::colRaw).toStdString(), "100000005");
  EXPECT_EQ(page->GetCellHint(Row(*page, 9), TfrmSMART::colId).toStdString(), "09");
  page->miHexClick();
  EXPECT_EQ(page->miHex->text().toStdString(), "Hex");

  // The description row shows the description in the name column only.
  const TKDTreeNode& description = *Row(*page, 1).Children.at(0);
  EXPECT_FALSE(page->GetText(description, TfrmSMART::colName).isEmpty());
  EXPECT_TRUE(page->GetText(description, TfrmSMART::colValue).isEmpty());
  EXPECT_TRUE(page->IsMultiLine(description));
}

TEST_F(SmartPage, WatchedChangeGetsTheWarningImageAndGreenCells) {
  const std::string name =
      AddDrive({{5, 100, 36, 3}, {10, 100, 51, 2}, {12, 100, 0, 7}, {3, 20, 21, 0}});
  {
    auto file = DeviceFile(name);
    file->WriteBool("5", "CHECKED", true);
    file->WriteString("5", "RAW", "0");
    file->WriteBool("10", "CHECKED", false);
    file->WriteString("10", "RAW", "0");
    // No RAW key is written for 12, and the page treats it as unchanged.
    file->WriteBool("12", "CHECKED", true);
  }
  TfrmSMART* page = Page(name);
  struct TCase {
    int Id;
    int Image;
    bool GreenRaw;
  } cases[] = {
      {5, 1, true},    // watched, raw changed
      {10, 3, false},  // changed but not watched: marker in the normal colour
      {12, 3, false},  // watched, unchanged
      {3, 0, false},   // pre-failure value below its threshold: danger
  };
  for (const TCase& c : cases) {
    const TKDTreeNode& row = Row(*page, c.Id);
    EXPECT_EQ(TfrmSMART::ImageIndex(row.As<TSmartNodeData>()), c.Image) << c.Id;
    EXPECT_EQ(page->GetTextColor(row, TfrmSMART::colRaw).isValid(), c.GreenRaw) << c.Id;
    EXPECT_FALSE(page->GetTextColor(row, TfrmSMART::colName).isValid()) << c.Id;
  }
  // An unwatched change still shows its difference; only the colour stays normal.
  EXPECT_EQ(Cells(*page, 10)[TfrmSMART::colRaw], "2 (+2)");
}

TEST_F(SmartPage, StoringTheReferenceAsksFirstAndThenClearsTheMarkers) {
  const std::string name = AddDrive({{5, 100, 36, 3}, {1, 100, 50, 0}});
  {
    auto file = DeviceFile(name);
    file->WriteString("5", "RAW", "0");
    file->WriteInteger("1", "VALUE", 90);
  }
  TfrmSMART* page = Page(name);
  Answer = false;
  page->miClearSMARTClick();
  ASSERT_EQ(Questions.size(), 1u);
  // The No leaves the stored value 90 untouched.
  EXPECT_EQ(DeviceFile(name)->ReadInteger("1", "VALUE", 0), 90);

  Answer = true;
  page->miClearSMARTClick();
  // The Yes stores the drive's current value 100.
  EXPECT_EQ(DeviceFile(name)->ReadInteger("1", "VALUE", 0), 100);
  // The broadcast refreshes this page too.
  EXPECT_TRUE(guitest::ProcessEventsUntil([&] { return Cells(*page, 1)[2] == "100"; }));
  EXPECT_EQ(Cells(*page, 5)[TfrmSMART::colRaw], "3");
}

TEST_F(SmartPage, RefreshRewritesRowsInPlaceAndKeepsThemOpen) {
  std::vector<TAttr> thirty;
  for (uint8_t id = 1; id <= 30; ++id) thirty.push_back({id, 100, 10, id});
  const std::string name = AddDrive(thirty);
  TfrmSMART* page = Page(name);
  ASSERT_EQ(page->Model->Root().Children.size(), 30u);
  // 60 nodes are 30 attribute rows, each with one description child.
  EXPECT_EQ(page->Model->NodesCreated, 60);
  const QModelIndex seventh = page->Model->IndexOf(page->Model->Root().Children[6].get());
  page->vstStringTree->expand(seventh);

  {
    auto file = DeviceFile(name);
    file->WriteInteger("7", "VALUE", 99);
  }
  // Repeated updates create no new nodes and keep the expanded row open, while the new reference
  // 99 shows "(+1)".
  for (int i = 0; i < 3; ++i) page->UpdateView();
  EXPECT_EQ(page->Model->NodesCreated, 60);
  EXPECT_TRUE(page->vstStringTree->isExpanded(seventh));
  EXPECT_EQ(Cells(*page, 7)[TfrmSMART::colValue], "100 (+1)");
}

TEST_F(SmartPage, SavesItsReportUnderTheDrivesName) {
  const std::string name = AddDrive({{1, 100, 50, 0}, {9, 90, 0, 1234}});
  TfrmSMART* page = Page(name);
  ChosenNames = {(Folder / "smart").string()};
  page->miSaveClick();
  ASSERT_EQ(DefaultNames.size(), 1u);
  // The chosen "smart" is saved as smart.txt and opened afterwards.
  EXPECT_EQ(DefaultNames[0], name + " RODAR report.txt");
  const std::string written = (Folder / "smart.txt").string();
  EXPECT_EQ(Opened, std::vector<std::string>{written});
  TKDReport expected;
  {
    TDeviceListLockGuard lock(*List);
    expected.AddSmartTable(static_cast<TKDDevice&>(List->Items(0)).GetSmartLines());
  }
  EXPECT_EQ(mainwintest::ReadFile(written), expected.Text());
  EXPECT_EQ(expected.Count(), 2 + 4);
}

}  // namespace
}  // namespace kd
