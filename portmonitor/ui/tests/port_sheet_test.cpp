// The port UIs loaded by the spooler (AddPortW, ConfigurePortW, DeletePortW)
// with the real monitors and embedded printers, driven through the window
// system's automation as a user drives the sheet.
#include "child_process.h"
#include "port_ui_fixture.h"

namespace port_ui_test {
namespace {

// Drives the spooler's add, configure and delete calls end to end: printers are started where
// needed, a sheet is opened, its controls are typed into or clicked, and the block the monitor
// stored is read back. OpenAdd or OpenConfigure comes first, Ok or Cancel then acts on the sheet,
// and Finish gives the result of the spooler call, with its error in error_. Ports to be
// configured are made beforehand through AddPortByXcv, without a sheet. One test drives the sheet
// in a child process through uictl, and PortUiCards prints on the ports made.
TEST_F(PortUi, ANetworkPortAddedByPickingADiscoveredPrinter) {
  StartPrinters(true, false);
  OpenAdd(kNet);
  json tabs = Dump(sheet_)["sheet"];
  EXPECT_EQ(tabs["current"], 0);
  EXPECT_EQ(Dump(Item(kIpv4))["checked"], BST_CHECKED);
  auto items = ListItems();
  EXPECT_NE(std::find(items.begin(), items.end(), "netA [127.0.0.2]"), items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), "netB [127.0.0.3]"), items.end());
  EXPECT_EQ(Selected(), "No Selection");  // a new port has no address yet
  EXPECT_EQ(Text(kDisplay), "No Selection");

  ASSERT_TRUE(ua::type(Item(kName), u"NET1"));
  ASSERT_TRUE(ua::select_text(Item(kList), u"netA [127.0.0.2]"));
  EXPECT_EQ(Text(kDisplay), "127.0.0.2");
  EXPECT_TRUE(Dump(sheet_)["sheet"]["changed"].get<bool>());
  ASSERT_TRUE(Ok());
  EXPECT_TRUE(Finish()) << error_;

  auto b = Block(kNet, u"NET1");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->port_kind, port_registry::kPortKindPrinter);
  // An IPv4 address takes the first four bytes of the field.
  EXPECT_EQ(Bytes(b->network_address, 4), (std::vector<uint8_t>{127, 0, 0, 2}));
  EXPECT_EQ(b->address_family, port_registry::kAddressIpv4);
  ExpectUnits(*b, {0, 0, 1, 0, 0, 1, 1, 1});
  EXPECT_EQ(Value(kNet, u"NET1", u"Unit_Laminate"), std::vector<uint8_t>{1});
  // A new port's defaults and the reserved fields.
  EXPECT_EQ(std::u16string(b->file_prefix), u"QWB");
  EXPECT_EQ(std::u16string(b->file_extension), u"PRN");
  EXPECT_TRUE(std::u16string(b->output_folder).ends_with(u"\\Temp"));
  EXPECT_EQ(b->file_output_on, 1u);
  EXPECT_EQ(b->reserved_number1, 5000u);
  EXPECT_EQ(b->reserved_number2, 24u);
  // The unit query went to the chosen printer only.
  auto names = net_a_->log_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "GetItems"), names.end()) << ::testing::PrintToString(names);
  names = net_b_->log_names();
  EXPECT_EQ(std::find(names.begin(), names.end(), "GetItems"), names.end());
}

TEST_F(PortUi, TheIpv6PrinterIsFoundThroughTheIpv6ButtonAndFind) {
  StartPrinters(true, false);
  OpenAdd(kNet);
  ASSERT_TRUE(ua::click(Item(kIpv6)));
  EXPECT_TRUE(ListItems().empty());  // the family changed: the list is for the other one
  EXPECT_EQ(Text(kDisplay), "IPv6");
  // Changing the family only clears the list; Find is what fills it with printers of the chosen
  // family.
  ASSERT_TRUE(ua::click(Item(kFind)));
  auto items = ListItems();
  // The whole list is compared, so the IPv4 printers netA and netB must not show up.
  EXPECT_EQ(items, (std::vector<std::string>{"ipv6printe [2001:db8::5]", "No Selection"}));
  EXPECT_EQ(Selected(), "No Selection");
  ASSERT_TRUE(ua::select_text(Item(kList), u"ipv6printe [2001:db8::5]"));
  EXPECT_EQ(Text(kDisplay), "2001:db8::5");
  ASSERT_TRUE(ua::type(Item(kName), u"NET6"));
  ASSERT_TRUE(Ok());
  EXPECT_TRUE(Finish()) << error_;
  auto b = Block(kNet, u"NET6");
  ASSERT_TRUE(b);
  EXPECT_EQ(Bytes(b->network_address, 16), Bytes(kV6Address.data(), 16));
  EXPECT_EQ(b->address_family, port_registry::kAddressIpv6);
  ExpectUnits(*b, {1, 1, 0, 0, 0, 0, 0, 0});
}

TEST_F(PortUi, ATypedAddressIsCheckedAndStoredWithoutReachingAnyPrinter) {
  StartPrinters(true, false);
  OpenAdd(kNet);
  ASSERT_TRUE(ua::type(Item(kName), u"NETDOC"));
  // The answer is queued before OK is pressed, since the message box opens while that press is
  // handled.
  zrt::ui::script_message_box_answers({IDOK});
  ASSERT_TRUE(TypeListText(u"127.0.0.9"));  // loopback is no printer address
  ASSERT_TRUE(Ok());
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"IP Address Invalid.");
  EXPECT_EQ(boxes[0].caption, kNet);
  ASSERT_TRUE(IsWindowVisible(sheet_));  // the page stays open

  // Counted after the refused attempt, so only requests made from here on could raise the sum.
  size_t logged = net_a_->log().size() + net_b_->log().size() + net_v6_->log().size();
  ASSERT_TRUE(TypeListText(u"192.0.2.7"));
  ASSERT_TRUE(Ok());
  EXPECT_TRUE(Finish()) << error_;
  auto b = Block(kNet, u"NETDOC");
  ASSERT_TRUE(b);
  // All 16 bytes are compared: the twelve behind the IPv4 address must be zero.
  EXPECT_EQ(Bytes(b->network_address, 16), (std::vector<uint8_t>{192, 0, 2, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  ExpectUnits(*b, {0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(net_a_->log().size() + net_b_->log().size() + net_v6_->log().size(), logged);
}

// Two ports are stored, one with an address that no started printer has and one with netB's, to
// show both outcomes of the search.
TEST_F(PortUi, ConfiguringKeepsTheAddressOfAPrinterThatIsNotFound) {
  StartPrinters(true, false);
  PortPropertyBlock stored = PrinterBlock();
  const uint8_t away[4] = {192, 0, 2, 9};
  std::memcpy(stored.network_address, away, 4);
  // Set so that the check after OK can tell flags left alone from flags cleared; turnover is the
  // first value ExpectUnits takes.
  stored.unit_turnover = 1;
  AddPortByXcv(kNet, u"NETAWAY", stored);
  PortPropertyBlock near = PrinterBlock();
  const uint8_t b_address[4] = {127, 0, 0, 3};
  std::memcpy(near.network_address, b_address, 4);
  AddPortByXcv(kNet, u"NETB", near);

  OpenConfigure(u"NETAWAY", kNet);
  EXPECT_EQ(Text(kName), "NETAWAY");
  EXPECT_TRUE(Dump(Item(kName))["read_only"].get<bool>());
  // The stored address is added behind the printers found, as a plain address without a name.
  EXPECT_EQ(ListItems().back(), "192.0.2.9");
  EXPECT_EQ(Selected(), "192.0.2.9");
  ASSERT_TRUE(Ok());
  EXPECT_TRUE(Finish()) << error_;
  auto b = Block(kNet, u"NETAWAY");
  ASSERT_TRUE(b);
  EXPECT_EQ(Bytes(b->network_address, 4), Bytes(away, 4));
  ExpectUnits(*b, {1, 0, 0, 0, 0, 0, 0, 0});  // nobody answered: unchanged

  // A port whose printer is found gets its item selected and its units read.
  OpenConfigure(u"NETB", kNet);
  EXPECT_EQ(Selected(), "netB [127.0.0.3]");
  ASSERT_TRUE(Ok());
  EXPECT_TRUE(Finish()) << error_;
  b = Block(kNet, u"NETB");
  ASSERT_TRUE(b);
  ExpectUnits(*b, {1, 0, 0, 1, 1, 0, 0, 0});
}

TEST_F(PortUi, APlaceholderKeepsTheStoredAddress) {
  // Without printers the list is the stored address; another family finds
  // nothing but "No Device", which applies as no address at all.
  PortPropertyBlock stored = PrinterBlock();
  const uint8_t away[4] = {192, 0, 2, 9};
  std::memcpy(stored.network_address, away, 4);
  AddPortByXcv(kNet, u"NETAWAY", stored);
  OpenConfigure(u"NETAWAY", kNet);
  EXPECT_EQ(ListItems(), std::vector<std::string>{"192.0.2.9"});
  // Changing the family drops the stored IPv4 entry; the search then finds nothing and leaves the
  // placeholder selected.
  ASSERT_TRUE(ua::click(Item(kIpv6)));
  ASSERT_TRUE(ua::click(Item(kFind)));
  EXPECT_EQ(ListItems(), std::vector<std::string>{"No Device"});
  EXPECT_EQ(Selected(), "No Device");
  ASSERT_TRUE(Ok());
  EXPECT_TRUE(Finish()) << error_;
  auto b = Block(kNet, u"NETAWAY");
  ASSERT_TRUE(b);
  EXPECT_EQ(Bytes(b->network_address, 4), Bytes(away, 4));
  // The family stays IPv4 although the IPv6 button was chosen: applying the placeholder changes
  // neither address nor family.
  EXPECT_EQ(b->address_family, port_registry::kAddressIpv4);
}

TEST_F(PortUi, APrinterThatDoesNotAnswerTheUnitQueryLeavesTheFlags) {
  StartPrinters(true, false);
  PortPropertyBlock stored = PrinterBlock();
  const uint8_t b_address[4] = {127, 0, 0, 3};
  std::memcpy(stored.network_address, b_address, 4);
  stored.unit_lock = 1;
  AddPortByXcv(kNet, u"NETB", stored);
  zrt::emu::Fault busy = zrt::emu::Fault::busy(4, 1);
  // Limits the fault to the unit query; discovery still works, so netB is listed and selected.
  busy.commands = {zrt::emu::cmd_get_items};
  net_b_->add_fault(busy);
  OpenConfigure(u"NETB", kNet);
  EXPECT_EQ(Selected(), "netB [127.0.0.3]");
  ASSERT_TRUE(Ok());
  EXPECT_TRUE(Finish()) << error_;  // the port is still configured
  auto b = Block(kNet, u"NETB");
  ASSERT_TRUE(b);
  // The seventh value is the lock flag set above.
  ExpectUnits(*b, {0, 0, 0, 0, 0, 0, 1, 0});
}

// One refused name: what labels the trace, typed goes into the name field, and message is the
// exact text of the box.
struct NameCase {
  const char* what;
  std::u16string typed;
  const char16_t* message;
};

// USB1 belongs to the USB monitor while the sheet is opened for the network monitor, so the check
// for a taken name covers the ports of both; it also ignores case, as usb1 is refused.
TEST_F(PortUi, TheNameRulesOfANewPort) {
  AddPortByXcv(kUsb, u"USB1", PrinterBlock());
  const NameCase kCases[] = {
      {"a colon", u"CARD:1", u"PortName Invalid."},
      {"a listed name in other case", u"usb1", u"PortName Invalid."},
      {"an empty name", u"", u"PortName Null."},
      {"a name longer than the record", std::u16string(64, u'N'), u"PortName Invalid."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The boxes add up over the loop, so each round compares with the count before it.
    size_t before = Boxes().size();
    OpenAdd(kNet);
    // The field takes 24 characters; a longer name only comes past its limit.
    SendMessageW(Item(kName), EM_LIMITTEXT, 100, 0);
    if (!c.typed.empty()) {
      ASSERT_TRUE(ua::type(Item(kName), c.typed));
    }
    zrt::ui::script_message_box_answers({IDOK});
    ASSERT_TRUE(Ok());
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().text, c.message);
    EXPECT_EQ(boxes.back().caption, kNet);
    EXPECT_TRUE(IsWindowVisible(sheet_));
    ASSERT_TRUE(Cancel());
    EXPECT_FALSE(Finish());
    EXPECT_EQ(error_, DWORD(ERROR_CANCELLED));
  }
  // The field itself stops a new name at 24 characters.
  OpenAdd(kUsb);
  EXPECT_EQ(Dump(Item(kName))["limit"], 24);
  ASSERT_TRUE(Cancel());
  EXPECT_FALSE(Finish());
  DWORD needed = 0, count = 0;
  // The first call has no buffer and only reports the size needed; the second fills a buffer of
  // that size.
  EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> ports(needed);
  ASSERT_TRUE(EnumPortsW(nullptr, 1, ports.data(), needed, &needed, &count));
  EXPECT_EQ(count, 1u);  // nothing was added
}

TEST_F(PortUi, UsbPrintersAreListedAndNameTheNewPort) {
  StartPrinters(false, true);
  OpenAdd(kUsb);
  // The product name takes 16 characters, the 7 of ZRT6200 plus 9 blanks; a blank and the unit
  // number, target + 1, follow.
  std::string pad(9, ' ');
  EXPECT_EQ(ListItems(), (std::vector<std::string>{"ZRT6200" + pad + " U2", "ZRT6200" + pad + " U3", "No Selection"}));
  EXPECT_EQ(Selected(), "No Selection");
  EXPECT_EQ(Text(kName), "");
  auto items = Dump(Item(kList))["items"];
  EXPECT_EQ(items[0]["data"], 1);  // adapter * 256 + target
  EXPECT_EQ(items[1]["data"], 2);
  EXPECT_EQ(items[2]["data"], 60);
  // The name field is still empty, so choosing an item also fills it.
  ASSERT_TRUE(ua::select(Item(kList), 0));
  EXPECT_EQ(Text(kName), "ZRT6200U2");
  ASSERT_TRUE(Ok());
  EXPECT_TRUE(Finish()) << error_;
  auto b = Block(kUsb, u"ZRT6200U2");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->host_adapter, 0);
  EXPECT_EQ(b->target_id, 1);
  EXPECT_EQ(b->port_kind, port_registry::kPortKindPrinter);
  ExpectUnits(*b, {1, 1, 0, 1, 0, 1, 0, 1});
}

TEST_F(PortUi, WithoutAUsbPrinterANewPortGetsNoAddressAndAnOldOneKeepsItsOwn) {
  OpenAdd(kUsb);
  EXPECT_EQ(ListItems(), std::vector<std::string>{"No Device"});
  ASSERT_TRUE(ua::type(Item(kName), u"USBX"));
  ASSERT_TRUE(Ok());
  EXPECT_TRUE(Finish()) << error_;
  auto b = Block(kUsb, u"USBX");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->host_adapter, 4);
  EXPECT_EQ(b->target_id, 15);

  // A valid address, 1 * 256 + 3 = 259 as item data, that no attached printer has, so the page
  // must fall back to the placeholder.
  PortPropertyBlock stored = PrinterBlock();
  stored.host_adapter = 1;
  stored.target_id = 3;
  stored.unit_lock = 1;
  AddPortByXcv(kUsb, u"USBOLD", stored);
  OpenConfigure(u"USBOLD", kUsb);
  EXPECT_EQ(Selected(), "No Device");
  ASSERT_TRUE(Ok());
  EXPECT_TRUE(Finish()) << error_;
  b = Block(kUsb, u"USBOLD");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->host_adapter, 1);
  EXPECT_EQ(b->target_id, 3);
  EXPECT_EQ(b->unit_lock, 1);
}

// For an existing port the block goes to the monitor even on Cancel, so the call succeeds or fails
// by the monitor's answer.
TEST_F(PortUi, CancelInTheConfigurationSheetStillSendsTheBlock) {
  PortPropertyBlock stored = PrinterBlock();
  stored.target_id = 2;
  AddPortByXcv(kUsb, u"USB1", stored);
  OpenConfigure(u"USB1", kUsb);
  ASSERT_TRUE(Cancel());
  EXPECT_TRUE(Finish()) << error_;  // the unchanged block was accepted
  auto kept = Block(kUsb, u"USB1");
  ASSERT_TRUE(kept);
  // The whole record is compared byte for byte, reserved fields included.
  EXPECT_EQ(Bytes(&*kept, sizeof stored), Bytes(&stored, sizeof stored));

  // A user who is no administrator: the monitor refuses the block sent on Cancel.
  ASSERT_TRUE(zrt::config::set("user.admin", "false"));
  OpenConfigure(u"USB1", kUsb);
  ASSERT_TRUE(Cancel());
  EXPECT_FALSE(Finish());
  EXPECT_EQ(error_, DWORD(ERROR_ACCESS_DENIED));
  // So is a new port, with the monitor's status as the error.
  OpenAdd(kUsb);
  ASSERT_TRUE(ua::type(Item(kName), u"USB2"));
  ASSERT_TRUE(Ok());
  EXPECT_FALSE(Finish());
  EXPECT_EQ(error_, DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(Block(kUsb, u"USB2"));
}

TEST_F(PortUi, DeletePortRemovesThePortsKey) {
  AddPortByXcv(kUsb, u"USB1", PrinterBlock());
  AddPortByXcv(kNet, u"NET1", PrinterBlock());
  for (auto [monitor, port] : {std::pair{kUsb, u"USB1"}, std::pair{kNet, u"NET1"}}) {
    // DeletePortW takes a writable string, so the literal is copied.
    std::u16string p = port;
    ASSERT_TRUE(Block(monitor, p));
    EXPECT_TRUE(DeletePortW(nullptr, nullptr, p.data())) << GetLastError();
    EXPECT_FALSE(Block(monitor, p));
  }
  // One name was deleted above, the other never existed. AddPortW takes a monitor name, not a port
  // name, which is why its error differs.
  std::u16string gone = u"USB1", unknown = u"Nobody Port";
  EXPECT_FALSE(DeletePortW(nullptr, nullptr, gone.data()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PORT));
  EXPECT_FALSE(ConfigurePortW(nullptr, nullptr, gone.data()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PORT));
  EXPECT_FALSE(AddPortW(nullptr, nullptr, unknown.data()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PRINT_MONITOR));
}

TEST_F(PortUi, AConfigurationThatNeverComesEndsTheCall) {
  // Set before the call, so that waits between the repeated requests run on the virtual clock.
  zrt::clock::use_virtual();
  std::u16string name = u"Empty Config", module = u"portui_test_monitor.dll", port = u"EMPTY1";
  MONITOR_INFO_2W info{name.data(), nullptr, module.data()};
  ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
  EXPECT_FALSE(ConfigurePortW(nullptr, nullptr, port.data()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
  // The spooler has this module loaded already, so the handle leads to the counter its requests
  // raised; FreeLibrary gives back only the reference taken here.
  HMODULE monitor = LoadLibraryW(module.c_str());
  ASSERT_NE(monitor, nullptr);
  auto calls = reinterpret_cast<int (*)()>(GetProcAddress(monitor, "PortUiTestConfigCalls"));
  ASSERT_NE(calls, nullptr);
  // The request is repeated while the answer is empty and given up after 50 calls, which ends as
  // ERROR_INVALID_DATA.
  EXPECT_EQ(calls(), 50);
  FreeLibrary(monitor);
  EXPECT_TRUE(ua::top_windows().empty());  // no sheet was shown
}

TEST_F(PortUi, SpoolctlRunsThePortUiHeadlessForUictl) {
  // The sheet waits in spoolctl's process for uictl, as for a user without a display.
  ::setenv("ZRT_ROOT", root().c_str(), 1);
  ::setenv("ZRT_UI", "headless", 1);
  ::setenv("ZRT_UI_SOCKET", "1", 1);
  auto uictl = [](std::vector<std::string> args) {
    int code = -1;
    zrt_test::run_capture(zrt_test::sibling("uictl"), args, &code);
    return code;
  };
  // The program's socket comes with its first window.
  auto wait_sheet = [] {
    int code = -1;
    // Up to 100 tries with 100 ms between them, about 10 seconds plus the time uictl takes; after
    // the last failed try the code returned is still nonzero.
    for (int i = 0; i < 100 && code != 0; ++i) {
      zrt_test::run_capture(zrt_test::sibling("uictl"), {"wait", "ZRT6200U Port"}, &code);
      if (code != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return code;
  };
  auto spoolctl = [this](std::vector<std::string> args) {
    // Gives the child the test's root, so that the port it adds can be read back here through
    // Block.
    args.insert(args.begin(), {"--root", root().string()});
    return zrt_test::spawn(zrt_test::sibling("spoolctl"), args);
  };
  pid_t adding = spoolctl({"add-port-ui", "--monitor", "ZRT6200U Port"});
  ASSERT_GT(adding, 0);
  ASSERT_EQ(wait_sheet(), 0);
  // Control 1004 is the name field; control 1, clicked next, is OK.
  EXPECT_EQ(uictl({"type", "ZRT6200U Port#1004", "USBQ"}), 0);
  EXPECT_EQ(uictl({"click", "ZRT6200U Port#1"}), 0);
  // The child must have ended before the block is read, since the port is stored only after OK.
  EXPECT_EQ(zrt_test::wait_exit(adding, std::chrono::seconds(30)), 0);
  auto b = Block(kUsb, u"USBQ");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->host_adapter, 4);  // no printer attached
  EXPECT_EQ(b->target_id, 15);

  pid_t cancelling = spoolctl({"add-port-ui", "--monitor", "ZRT6200U Port"});
  ASSERT_EQ(wait_sheet(), 0);
  // Control 2 is Cancel; exit code 1 tells a cancelled sheet from an added port.
  EXPECT_EQ(uictl({"click", "ZRT6200U Port#2"}), 0);
  EXPECT_EQ(zrt_test::wait_exit(cancelling, std::chrono::seconds(30)), 1);

  EXPECT_EQ(zrt_test::wait_exit(spoolctl({"delete-port", "USBQ"}), std::chrono::seconds(30)), 0);
  EXPECT_FALSE(Block(kUsb, u"USBQ"));

  ::unsetenv("ZRT_UI");
  ::setenv("ZRT_UI_SOCKET", "0", 1);
}

TEST_F(PortUi, TheVersionPage) {
  OpenAdd(kNet);
  json tab = Dump(PropSheet_GetTabControl(sheet_));
  EXPECT_EQ(tab["items"], (json{"Property", "Version"}));
  ASSERT_TRUE(ua::select(PropSheet_GetTabControl(sheet_), 1));
  EXPECT_EQ(Text(1001), "ZRT6200 Card Printer  Port Monitor");
  EXPECT_EQ(Text(1002), "Version: 8.01");
  EXPECT_FALSE(Text(1003).empty());
  ASSERT_TRUE(Cancel());
  EXPECT_FALSE(Finish());
}

// A card printed through the spooler on a port the sheet made.
class PortUiCards : public PortUi {
 protected:
  // Sets up a driver and a printer on the port, queues a raw card with a front side only and lets
  // a despooler send it. A failing ASSERT leaves only this helper, not the test calling it, and
  // needs the return type to be void.
  void PrintCardOn(std::u16string_view port, zrt::emu::Printer& printer) {
    ASSERT_TRUE(zrt::testing::install_driver(u"Card Driver", u"spool_test_ui.dll", u"spool_test_ui.dll",
                                             u"spool_test_ui.dll"));
    HANDLE h = zrt::testing::add_printer(u"Card " + std::u16string(port), port, u"Card Driver");
    ASSERT_NE(h, nullptr) << GetLastError();
    pm_test::StreamBuilder card;
    card.job_header(1, spool_stream::kSideModeFront).plane(129, 500, 1).plane(130, 500, 2).plane(131, 500, 3);
    card.side_end().job_end();
    // DOC_INFO_1W holds writable pointers, so both strings are variables that live through the
    // call.
    std::u16string doc = u"card", type = u"RAW";
    DOC_INFO_1W di{doc.data(), nullptr, type.data()};
    DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    ASSERT_NE(job, 0u);
    DWORD written = 0;
    auto bytes = card.bytes();
    ASSERT_TRUE(WritePrinter(h, bytes.data(), DWORD(bytes.size()), &written));
    ASSERT_TRUE(EndDocPrinter(h));
    // Taken before the despooler starts, so that growth comes from this job.
    size_t before = printer.outputs().size();
    zrt::spooler::Despooler despooler({.poll_ms = 10});
    despooler.start();
    // Waits up to a minute for the queue to empty; stopping comes only afterwards, so the job is
    // not cut short.
    ASSERT_TRUE(despooler.wait_idle(60000));
    despooler.stop();
    DWORD needed = 0;
    EXPECT_FALSE(GetJobW(h, job, 1, nullptr, 0, &needed));  // printed: gone from the queue
    EXPECT_GT(printer.outputs().size(), before);
    ClosePrinter(h);
  }
};

// No name is typed: choosing the first printer supplies it, and the card must come out of that
// same printer.
TEST_F(PortUiCards, AUsbPortMadeInTheSheetPrintsACard) {
  StartPrinters(false, true);
  OpenAdd(kUsb);
  ASSERT_TRUE(ua::select(Item(kList), 0));
  EXPECT_EQ(Text(kName), "ZRT6200U2");
  ASSERT_TRUE(Ok());
  ASSERT_TRUE(Finish()) << error_;
  PrintCardOn(u"ZRT6200U2", *usb_1_);
}

// The family must be chosen before Find, which searches only that one. The card then has to reach
// the printer through the stored 16-byte address.
TEST_F(PortUiCards, AnIpv6PortMadeInTheSheetPrintsACard) {
  StartPrinters(true, false);
  OpenAdd(kNet);
  ASSERT_TRUE(ua::click(Item(kIpv6)));
  ASSERT_TRUE(ua::click(Item(kFind)));
  ASSERT_TRUE(ua::select_text(Item(kList), u"ipv6printe [2001:db8::5]"));
  ASSERT_TRUE(ua::type(Item(kName), u"NET6"));
  ASSERT_TRUE(Ok());
  ASSERT_TRUE(Finish()) << error_;
  PrintCardOn(u"NET6", *net_v6_);
}

}  // namespace
}  // namespace port_ui_test
