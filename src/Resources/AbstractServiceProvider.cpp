/*
 * Runs resource jobs on the primary services' thread pool under one task group, so that they can
 * be stopped and awaited together, at the latest on destruction.
 */
#include "AbstractServiceProvider.hpp"

#include "Base/ThreadPool.hpp"
#include "PrimaryServices.hpp"

namespace Ovl::Resources
{
	AbstractServiceProvider::~AbstractServiceProvider ()
	{
		this->stopResourceJobs();
	}

	bool
	AbstractServiceProvider::submitResourceJob (std::function< void (const std::stop_token &) > job)
	{
		const auto pool = m_primaryServices.threadPool();

		if ( pool == nullptr )
		{
			return false;
		}

		return pool->submit(m_resourceJobs, [job = std::move(job)] (const std::stop_token & stopToken) {
			job(stopToken);
		});
	}

	void
	AbstractServiceProvider::stopResourceJobs ()
	{
		// The stop request comes first so that running jobs can see it while the wait blocks.
		m_resourceJobs.requestStop();
		m_resourceJobs.waitForAll();
	}
}
