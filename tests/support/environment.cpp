/*
 * Saves a variable's old value on construction, and on destruction restores it or removes the
 * variable if it was unset before.
 */
#include "support/environment.h"

#include <cstdlib>

scoped_environment_variable::scoped_environment_variable(const char* variable_name,
                                                         const char* value)
    : name(variable_name)
{
    // The text is copied because setenv may invalidate the pointer from getenv.
    if (const char* old_value = std::getenv(variable_name))
        saved_value = old_value;
    if (value)
        setenv(variable_name, value, 1);
    else
        unsetenv(variable_name);
}

scoped_environment_variable::~scoped_environment_variable()
{
    if (saved_value)
        setenv(name.c_str(), saved_value->c_str(), 1);
    else
        unsetenv(name.c_str());
}
