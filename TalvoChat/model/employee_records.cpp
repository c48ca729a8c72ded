/*
 * Gives shifts a text identity and applies the decoding macros to the employee records, with the
 * array form for EmployeeShift.
 */
#include "TalvoChat/model/employee_records.h"

#include "TalvoChat/model/text_decoder.h"

namespace talvo {

// Weekday 1 with minutes 540 and 1020 gives "1-540-1020"; unset weekday and weekday 0 give equal
// ids.
std::string EmployeeShift::id() const {
    return std::to_string(weekday.value_or(0)) + "-" + std::to_string(startMinute.value_or(0)) + "-" +
           std::to_string(endMinute.value_or(0));
}

}  // namespace talvo


TALVO_DECODABLE(talvo::EmployeeLimits)
TALVO_DECODABLE_ARRAY(talvo::EmployeeShift)
TALVO_DECODABLE(talvo::Employee)
TALVO_DECODABLE(talvo::EmployeesEnvelope)
TALVO_DECODABLE(talvo::EmployeeEnvelope)
TALVO_DECODABLE(talvo::EmployeeMessage)
TALVO_DECODABLE(talvo::EmployeeRun)
TALVO_DECODABLE(talvo::EmployeeDetailEnvelope)
TALVO_DECODABLE(talvo::EmployeeChatResult)
