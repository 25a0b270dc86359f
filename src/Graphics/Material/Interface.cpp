/*
 * Keeps track of which frame regions of a material's uniform data are stale, and carries the steps
 * shared by all materials from loaded dependencies to a created GPU side. A setter's markAll()
 * tells it whether a flush must be requested; the rendering thread then takes its frame's region
 * and an end call decides whether the material has to come round again. One change therefore stays
 * pending until each region's own frame has passed. The mask and the request flag are separate
 * atomics, so the order in which they are touched matters throughout.
 */
#include "Interface.hpp"

#include <algorithm>

#include "Graphics/Material/Helpers.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SharedUBOManager.hpp"
#include "Graphics/SharedUniformBuffer.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Material
{
	namespace
	{
		constexpr uint32_t MaxTrackedRegions{32};

		constexpr uint32_t
		allRegionsMask (uint32_t regionCount) noexcept
		{
			// Shifting a 32-bit value by 32 is undefined, so the full count is handled apart.
			// Three regions give (1 << 3) - 1, binary 111.
			return regionCount >= MaxTrackedRegions ? ~0U : (1U << regionCount) - 1U;
		}
	}

	void
	DirtyRegions::reset (uint32_t regionCount) noexcept
	{
		m_mask.store(0, std::memory_order_release);
		m_regionCount.store(std::clamp(regionCount, 1U, MaxTrackedRegions), std::memory_order_release);
	}

	void
	DirtyRegions::clear () noexcept
	{
		// The count drops first: a markAll() starting between the two stores sees zero regions and
		// adds no bits after the mask is emptied.
		m_regionCount.store(0, std::memory_order_release);
		m_mask.store(0, std::memory_order_release);
	}

	bool
	DirtyRegions::markAll () noexcept
	{
		const auto regionCount = this->regionCount();

		if ( regionCount == 0 )
		{
			return false;
		}

		// The bits go in before the request is raised. The other way round, an upload could serve
		// the request, find an empty mask and finish, leaving the new marks with nobody asked to
		// write them. The exchange returns the previous flag, so among several setters only the
		// first gets true.
		m_mask.fetch_or(allRegionsMask(regionCount), std::memory_order_acq_rel);

		return !m_flushRequested.exchange(true, std::memory_order_acq_rel);
	}

	bool
	DirtyRegions::takeRegion (uint32_t frameIndex) noexcept
	{
		if ( frameIndex >= MaxTrackedRegions )
		{
			return false;
		}

		const uint32_t bit = 1U << frameIndex;

		// fetch_and returns the mask as it was, which makes test and clear one step. With mask 111
		// and frame 1, the mask becomes 101 and the result is true.
		return (m_mask.fetch_and(~bit, std::memory_order_acq_rel) & bit) != 0;
	}

	void
	DirtyRegions::restoreRegion (uint32_t frameIndex) noexcept
	{
		if ( frameIndex < MaxTrackedRegions )
		{
			m_mask.fetch_or(1U << frameIndex, std::memory_order_acq_rel);
		}
	}

	bool
	DirtyRegions::endUpdate () noexcept
	{
		// The short circuit matters: with nothing stale the flag is not raised, otherwise later
		// setters would believe a request was queued.
		return this->mask() != 0 && !m_flushRequested.exchange(true, std::memory_order_acq_rel);
	}

	uint32_t
	DirtyRegions::takeRegionKeepingRequest (uint32_t frameIndex) noexcept
	{
		// A frame out of range gives a zero bit, so nothing is cleared. The returned mask still
		// holds the frame's own bit, from which the caller can tell both whether that region was
		// stale and whether others remain.
		const uint32_t bit = frameIndex < MaxTrackedRegions ? 1U << frameIndex : 0U;

		return m_mask.fetch_and(~bit, std::memory_order_acq_rel);
	}

	bool
	DirtyRegions::endUpdateKeepingRequest (bool stillStale) noexcept
	{
		if ( stillStale )
		{
			/* Served from the queue, the request is normally raised already: then nothing to write. */
			if ( !m_flushRequested.load(std::memory_order_acquire) )
			{
				m_flushRequested.store(true, std::memory_order_release);
			}

			return true;
		}

		/* Lowered first, then the mask read again: a setter that saw the request raised after the take has its mark seen here. */
		m_flushRequested.store(false, std::memory_order_seq_cst);

		// False if a setter raised the request in between: markAll() gave true to that setter,
		// which queues the material itself.
		return this->mask() != 0 && !m_flushRequested.exchange(true, std::memory_order_acq_rel);
	}

	Interface::Interface (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: ResourceTrait{serviceProvider, std::move(name), flags}
	{

	}

	BatchedUpload
	Interface::updateVideoMemoryInBatch (SharedUniformWriteBatch & batch)
	{
		return {this->updateVideoMemory(batch.frameRegion()), false, false};
	}

	bool
	Interface::onDependenciesLoaded (const std::stop_token & stopToken)
	{
		if ( this->isFlagEnabled(IsCreated) )
		{
			TraceWarning{TracerTag} << "The material resource '" << this->name() << "' is already created !";

			return true;
		}

		this->onBeforeCreation();

		auto * renderer = this->serviceProvider().graphicsRenderer();

		if ( renderer == nullptr || !this->create(*renderer, stopToken) )
		{
			if ( !stopToken.stop_requested() )
			{
				TraceError{TracerTag} << "Unable to load the material resource '" << this->name() << "' into the GPU!";
			}

			return false;
		}

		// Raised only after create() succeeded; code generation such as PathResource's refuses to
		// run without it.
		this->enableFlag(IsCreated);

		return true;
	}

	void
	Interface::exportRTMaterialData (GPURTMaterialData & record) const noexcept
	{
		record = GPURTMaterialData{};
	}

	void
	Interface::enableBlendingFromJson (const Json::Value & data)
	{
		// "None" stops here because an override may react to any call: PathResource answers each
		// one with a warning.
		if ( const auto mode = getBlendingModeFromJSON(data); mode.has_value() && *mode != BlendingMode::None )
		{
			this->enableBlending(*mode);
		}
	}

	std::shared_ptr< SharedUniformBuffer >
	Interface::getSharedUniformBuffer (Renderer & renderer, const std::string & identifier) const
	{
		const auto framesInFlight = renderer.framesInFlight();

		if ( framesInFlight == 0 )
		{
			TraceError{TracerTag} << "The material '" << this->name() << "' is created before the renderer has its frames in flight !";

			return nullptr;
		}

		// Only the byte size is wanted, so any set and binding would do.
		const auto blockSize = this->getUniformBlock(0, 0).bytes();

		return renderer.sharedUBOManager().getOrCreateSharedUniformBuffer(identifier, blockSize, framesInFlight, 0);
	}

	void
	Interface::requestFlush (Renderer * renderer)
	{
		if ( renderer == nullptr )
		{
			return;
		}

		/* A material being destroyed has no owner left to lend: its last upload is moot. */
		if ( const auto self = this->weak_from_this().lock(); self != nullptr )
		{
			renderer->requestMaterialVideoMemoryUpdate(std::static_pointer_cast< Interface >(self));
		}
	}
}
