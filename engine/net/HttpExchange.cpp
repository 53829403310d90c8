/*
 * Defines the constructor and destructor where HttpTransfer is complete, as destroying `incoming`
 * requires.
 */
#include "engine/net/HttpExchange.h"

#include "engine/net/HttpTransfer.h"

namespace engine {

HttpExchange::HttpExchange() = default;
HttpExchange::~HttpExchange() = default;

}  // namespace engine
