// Demo input names: the string lists the key reference overlay and the
// keyboard preferences show, the actions by action flag ('inan') and the
// keys by key code ('inkn'). Empty entries would be dropped from a list, so
// the flags no binding uses are named too.
#include "demo_data.h"

static const char action_names[] =
    "Orbit left\nOrbit right\nMove forward\nMove backward\nTurn left\nTurn right\n"
    "Slide left\nSlide right\nZoom in\nZoom out\nDeselect all\nNext group\nStop\n"
    "Select visible units\nDissolve group\nGroup mode\nCenter on selection\nScatter\nRetreat\n"
    "Attack location\nSpecial ability\nRename units\nSend message\nGive units\nStand ground\n"
    "Number key\nNumber value\nNumber value\nNumber value\nNumber value\nOverhead map\n"
    "Escape\nAlliance\nMinus\nLeft button\nLeft press\nLeft double click\nRight button\n"
    "Right press\nRight double click\nAlt\nSuper\nControl\nShift\nNumber press\n"
    "Group mode press\nAttack location press\nUnused\nCamera alternate\nMiddle button\n"
    "Taunt\nRotate right\nRotate left\nUnused\nUnused\nUnused\nUnused\nUnused\nUnused\n"
    "Unused\nUnused\nUnused\nUnused\nUnused\n";

static const char key_names[] =
    "Esc\nF1\nF2\nF3\nF4\nF5\nF6\nF7\nF8\nF9\nF10\nF11\nF12\nF13\nF14\nF15\n`\n"
    "1\n2\n3\n4\n5\n6\n7\n8\n9\n0\n-\n+\nBackspace\nTab\n"
    "Q\nW\nE\nR\nT\nY\nU\nI\nO\nP\n{\n}\n\\\nCaps Lock\n"
    "A\nS\nD\nF\nG\nH\nJ\nK\nL\n;\n'\nReturn\nShift\n"
    "Z\nX\nC\nV\nB\nN\nM\n<\n>\n?\nControl\nSuper\nAlt\nSpace\n"
    "Up\nDown\nLeft\nRight\nHelp\nHome\nPage Up\nDelete\nEnd\nPage Down\nNum Lock\n"
    "Keypad =\nKeypad /\nKeypad *\nKeypad 0\nKeypad 1\nKeypad 2\nKeypad 3\nKeypad 4\n"
    "Keypad 5\nKeypad 6\nKeypad 7\nKeypad 8\nKeypad 9\nKeypad -\nKeypad +\nEnter\nKeypad .\n"
    "Shift A\nShift B\nShift C\nShift D\nShift E\nShift F\nShift G\nShift H\nShift I\n"
    "Shift J\nShift K\nShift L\nShift M\nShift N\nShift O\nShift P\nShift Q\nShift R\n"
    "Shift S\nShift T\nShift U\nShift V\nShift W\nShift X\nShift Y\nShift Z\n"
    ":\n(\n)\n!\n$\n@\n/\n%\n\"\n.\n[\n]\n~\n|\n_\n=\n,\n#\n&\n^\n*\n";

static bool build_input_names()
{
    return add_demo_tag('stli', 'inan', "action names", action_names,
                        sizeof action_names - 1) &&
           add_demo_tag('stli', 'inkn', "key names", key_names, sizeof key_names - 1);
}

static const bool registered = register_demo_data_builder("input", build_input_names);
