// The usage text as a user sees it, kept here as its own copy: a change to
// the text in the tool fails the tests that compare with it.
#pragma once

namespace bytewarp::testing {

inline constexpr char kExpectedUsage[] =
    "Command Line  Bytewarp\n"
    "\n"
    "Bytewarp.exe  file_name  [/w]  switch\n"
    "\n"
    "\t/a  find  [replace  repeat]\t-->  ASCII replace\n"
    "\t/b  find  [replace  repeat]\t-->  HEX replace\n"
    "\t/c  offset  length\t\t-->  Crop bytes\n"
    "\t/r  offset  length\t\t-->  Remove bytes\n"
    "\t/e  length  block_size\t-->  Extract bytes per block\n"
    "\t/j  length  \t\t-->  Split file\n"
    "\t/o  offset  string  [repeat]\t-->  Insert ASCII\n"
    "\t/x  offset  string  [repeat]\t-->  Insert HEX\n"
    "\t/d  column  length\t\t-->  Delete characters per line\n"
    "\t/i  column  string  [repeat]\t-->  Add ASCII per line\n"
    "\t/h  column  string  [repeat]\t-->  Add HEX per line\n"
    "\t/t  [TAB_length]\t\t-->  Convert SPACEs to TAB\n"
    "\t/s  [TAB_length]\t\t-->  Convert TABs to SPACE\n"
    "\t/p  block_size\t\t-->  Transpose bytes per block\n"
    "\t/p  1\t\t\t-->  Swap nibbles per byte\n"
    "\t/p  0\t\t\t-->  Transpose bits per byte\n"
    "\t/p  -1\t\t\t-->  Transpose bytes per file\n"
    "\t/m  \t\t\t-->  2's complement\n"
    "\t/u  \t\t\t-->  Extract upper nipples\n"
    "\t/l  \t\t\t-->  Extract lower nipples\n"
    "\t/-  \t\t\t-->  Extract odd bits\n"
    "\t/+  \t\t\t-->  Extract even bits\n"
    "\t/z  size\t\t\t-->  Change file size\n"
    "\n"
    "\t/w  overwrites the original file.\n"
    "\n"
    "Bytewarp.exe  /n  file1  file2\t\t--> Swap file names\n"
    "\n";

}  // namespace bytewarp::testing
