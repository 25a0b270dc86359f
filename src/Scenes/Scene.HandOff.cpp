#include "Scene.hpp"

#include <algorithm>
#include <ranges>

#include "Base/Contract.hpp"
#include "Node.hpp"
#include "NodeCrawler.hpp"
#include "StaticEntity.hpp"

namespace Ovl::Scenes
{
	void
	Scene::publishStateForRendering () noexcept
	{
		const auto slot = m_writeSlot;

		m_slotGenerations[slot].fetch_add(1);

		/* The static entities, then the node tree: the two mutexes are never held together. */
		{
			const Base::MutexLock lock{m_staticEntitiesMutex};

			for ( const auto & entity : m_staticEntities | std::views::values )
			{
				entity->publishStateForRendering(slot);
			}
		}

		{
			const Base::MutexLock lock{m_nodeTreeMutex};

			NodeCrawler< Node > crawler{m_rootNode};

			while ( crawler.fetchNextNode() )
			{
				crawler.currentNode()->publishStateForRendering(slot);
			}
		}

		/* The view matrices of the render targets come with the scene's render-target sets. */

		/* The highlight list comes with the highlighting of entities. */

		/* The light set's emission steps come with the light set. */

		/* The light set's revision is folded in here with the light set. */
		m_publishedEnvironmentRevision[slot] = m_environmentRevision.load();

		/* The exchange publishes everything written into the slot; the slot that waited goes back to the writer. */
		const auto waiting = m_latestSlot.exchange(slot | FreshSlotBit, std::memory_order_acq_rel);

		m_writeSlot = waiting & ~FreshSlotBit;

		m_publicationCount.fetch_add(1);
	}

	void
	Scene::beginRenderFrame () noexcept
	{
		if ( m_renderFrameBegun )
		{
			Base::abortOnContractViolation(TracerTag, "A render frame of the scene begins while the previous one has not ended !");
		}

		m_renderFrameBegun = true;

		/* The render-target refresh signal comes with the scene's render-target sets. */

		/* The instance transforms' new frame and the retirement of removed lights come with the scene's frame upload. */

		/* Only the rendering thread clears the fresh bit, so a fresh slot seen here is still fresh at the exchange (perhaps
		 * a newer one). */
		if ( (m_latestSlot.load(std::memory_order_relaxed) & FreshSlotBit) != 0 )
		{
			const auto taken = m_latestSlot.exchange(m_renderReadSlot, std::memory_order_acq_rel);

			m_renderReadSlot = taken & ~FreshSlotBit;
		}

		m_latchedSlotGeneration = m_slotGenerations[m_renderReadSlot].load();
		m_latchedPublicationCount = m_publicationCount.load();
		m_latchTime = std::chrono::steady_clock::now();
	}

	void
	Scene::endRenderFrame () noexcept
	{
		if ( !m_renderFrameBegun )
		{
			Base::abortOnContractViolation(TracerTag, "A render frame of the scene ends without having begun !");
		}

		m_renderFrameBegun = false;

		const auto generation = m_slotGenerations[m_renderReadSlot].load();
		const auto publications = m_publicationCount.load() - m_latchedPublicationCount;
		const auto elapsedMs = static_cast< double >(std::chrono::duration_cast< std::chrono::nanoseconds >(std::chrono::steady_clock::now() - m_latchTime).count()) / 1000000.0;

		const Base::MutexLock lock{m_renderStatisticsMutex};

		auto & statistics = m_stateSyncStatistics;

		statistics.framesMeasured++;

		if ( generation != m_latchedSlotGeneration )
		{
			statistics.latchedStateOverwritten++;
		}

		statistics.publicationsInsideFrames += publications;
		statistics.maxPublicationsInsideFrame = std::max(statistics.maxPublicationsInsideFrame, publications);
		statistics.latchToEndTotalMs += elapsedMs;
		statistics.latchToEndMaxMs = std::max(statistics.latchToEndMaxMs, elapsedMs);
	}

	Scene::StateSyncStatistics
	Scene::stateSyncStatistics (bool reset) noexcept
	{
		const Base::MutexLock lock{m_renderStatisticsMutex};

		const auto copy = m_stateSyncStatistics;

		if ( reset )
		{
			m_stateSyncStatistics = {};
		}

		return copy;
	}
}
