#include "Scene.hpp"

#include <algorithm>
#include <ranges>

#include "Base/Contract.hpp"
#include "Component/CelestialClock.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Node.hpp"
#include "NodeCrawler.hpp"
#include "SceneRenderer.hpp"
#include "StaticEntity.hpp"

namespace Ovl::Scenes
{
	void
	Scene::publishStateForRendering () noexcept
	{
		const auto slot = m_writeSlot;

		m_slotGenerations[slot].fetch_add(1);

		/* The static entities, then the node tree: the two mutexes are never held together. The awake static entities
		 * (their components' state may change at any time) and those with this slot left to write: a sleeping one's
		 * slots all hold its state since it last ran or changed. */
		{
			const auto woken = this->takeWokenStaticEntities();

			const Base::MutexLock lock{m_staticEntitiesMutex};

			this->admitWokenStaticEntities(woken);

			for ( const auto & entity : m_awakeStaticEntities )
			{
				this->markUnpublished(entity);
			}

			putInNameOrder(m_unpublishedStaticEntities);

			const auto slotBit = static_cast< uint8_t >(1U << slot);
			bool published = false;

			for ( const auto & entity : m_unpublishedStaticEntities )
			{
				if ( (entity->m_unpublishedSlots & slotBit) != 0 )
				{
					entity->publishStateForRendering(slot);
					entity->m_unpublishedSlots = static_cast< uint8_t >(entity->m_unpublishedSlots & ~slotBit);
					published = true;
				}
			}

			/* What the view populations keep of the static entities is out of date before the slot is handed over. */
			if ( published )
			{
				m_sceneRenderer->noteRenderingContentChanged();
			}

			std::erase_if(m_unpublishedStaticEntities, [] (const auto & entity) { return entity->m_unpublishedSlots == 0; });
		}

		{
			const Base::MutexLock lock{m_nodeTreeMutex};

			NodeCrawler< Node > crawler{m_rootNode};

			while ( crawler.fetchNextNode() )
			{
				crawler.currentNode()->publishStateForRendering(slot);
			}
		}

		/* The view matrices of the targets, each set copied under its mutex and used without it. */
		for ( const auto & targets : {this->shadowMapTargets(), this->textureTargets(), this->viewTargets()} )
		{
			for ( const auto & target : targets )
			{
				target->viewMatrices().publishStateForRendering(slot);
			}
		}

		{
			auto & highlights = m_publishedHighlights[slot];
			highlights.clear();

			for ( const auto & entity : this->highlightedEntities() )
			{
				highlights.push_back({entity, entity->getWorldRenderBoundingBox()});
			}
		}

		m_lightSet.takeEmissionSteps();

		/* A lighting change and an environment change both alter the published value. */
		m_publishedEnvironmentRevision[slot] = m_environmentRevision.load() + m_lightSet.revision();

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

		/* The lists of the last frame are drawn: the entities that left meanwhile may go. */
		this->releaseLeftEntities();

		/* The on-demand targets refreshed when content arrived, and the instance transforms' frame begun. */
		m_sceneRenderer->beginFrame();

		m_lightSet.destroyRetiredLights(*this, m_renderer.framesInFlight());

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

		const Base::MutexLock lock{m_stateSyncStatisticsMutex};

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

	SkyState
	Scene::skyStateForRendering (uint32_t slot) const noexcept
	{
		std::shared_ptr< Component::CelestialClock > clock;

		{
			const Base::MutexLock lock{m_celestialClockMutex};

			clock = m_celestialClock.lock();
		}

		return clock != nullptr ? clock->publishedSkyState(slot) : SkyState{};
	}

	Scene::StateSyncStatistics
	Scene::stateSyncStatistics (bool reset) noexcept
	{
		const Base::MutexLock lock{m_stateSyncStatisticsMutex};

		const auto copy = m_stateSyncStatistics;

		if ( reset )
		{
			m_stateSyncStatistics = {};
		}

		return copy;
	}
}
