/*
 * Runs one device search on the worker thread, lending the worker's stop flag to the manager as
 * its cancel flag for the run. A set TCP/IP connection takes precedence over the COM port list.
 */
#include "devices/search/device_search_job.h"

#include "devices/core/device_manager.h"

int RunDeviceSearchJob(void *user, std::atomic<std::uint8_t> *stopFlag)
{
    auto *job = static_cast<DeviceSearchJob *>(user);
    // Returns 0 and leaves Result untouched for a null job or manager, or when stopped early.
    if (!job || !job->Manager || (stopFlag && stopFlag->load() != 0))
        return 0;
    job->Manager->SetCancelFlag(stopFlag);
    if (job->TcpIpConnection) {
        job->Result = job->Manager->SearchTCPIP(job->TcpIpConnection);
    } else {
        for (zvkTConnection *port : job->ComPorts) {
            job->Result = job->Manager->SearchCOM(port);
            if (job->Result == zvkTDeviceManager::kSearchStopped)
                break;
        }
    }
    // The flag belongs to the worker, which may go before the manager.
    job->Manager->SetCancelFlag(nullptr);
    if (stopFlag)
        stopFlag->store(1);
    return job->Result;
}
