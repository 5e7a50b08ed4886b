// Environment variables changed for the length of a test and put back as they
// were when the object goes away.
#pragma once

#include <optional>
#include <string>

class scoped_environment_variable
{
  public:
    // Sets name to value, or removes it when value is null.
    scoped_environment_variable(const char* name, const char* value);
    ~scoped_environment_variable();
    scoped_environment_variable(const scoped_environment_variable&) = delete;
    scoped_environment_variable& operator=(const scoped_environment_variable&) = delete;

  private:
    std::string                name;
    std::optional<std::string> saved_value;
};
