// pipit-oauth: the Pipit authorisation page on a local https service.
//   pipit-oauth CERTIFICATE KEY PORT
// serves pipit_oauth.h's routes on 127.0.0.1:PORT with the given PEM certificate and key.
#include "tools/https-service/https_service.h"
#include "tools/pipit-oauth/pipit_oauth.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: pipit-oauth CERTIFICATE KEY PORT\n");
        return 2;
    }
    tools::HTTPSService service(argv[1], argv[2]);
    if (!service.isValid())
        return 1;
    tools::addPipitOAuthRoutes(service.server());
    return service.listen(std::atoi(argv[3])) ? 0 : 1;
}
