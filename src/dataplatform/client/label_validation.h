// The data-platform client's label-validation switch, read from the
// environment when first asked.
#ifndef CORVANE_DATAPLATFORM_CLIENT_LABEL_VALIDATION_H_
#define CORVANE_DATAPLATFORM_CLIENT_LABEL_VALIDATION_H_

#include <string_view>

namespace corvane::dataplatform::client {

inline constexpr char kLabelValidationEnvVar[] = "CORVANE_DATAPLATFORM_ENABLE_LABEL_VALIDATION";

// True only for the boolean texts that mean true: "1", "t", "T", "TRUE",
// "true" and "True". Every other text, the empty one included, is false.
bool ParseLabelValidation(std::string_view text);

// Reads kLabelValidationEnvVar; false when it is unset.
bool ReadLabelValidationFromEnv();

// Sets the process-wide switch from the environment (again).
void SetUpLabelValidation();

// The process-wide switch; the first call reads the environment unless
// SetUpLabelValidation has.
bool LabelValidationEnabled();

}  // namespace corvane::dataplatform::client

#endif  // CORVANE_DATAPLATFORM_CLIENT_LABEL_VALIDATION_H_
