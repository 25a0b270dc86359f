/*
 * Keeps the levels of detail of one mesh and adds coarser ones in the background.
 * startAutomaticLOD() reads the settings, plans a level count and submits runJob(), which calls
 * generateLevel() for one level after the other; a good result goes through publishLevel(), as in
 * append(). Writers of the level list hold m_access, while geometry() relies on the atomic count
 * alone. The job reaches this object through a raw pointer, so it must have ended before the
 * object goes.
 */
#include "LevelsOfDetail.hpp"

#include <algorithm>
#include <cmath>

#include "Base/VertexFactory/ShapeDecimator.hpp"
#include "Base/ThreadPool.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "PrimaryServices.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Renderable
{
	namespace
	{
		/* The sub-geometries a shape gives once uploaded: one per group from two groups on, else one. */
		size_t
		subGeometryCountOf (const Geometry::Interface::Shape & shape) noexcept
		{
			return shape.groups().size() >= 2 ? shape.groups().size() : 1;
		}
	}

	AutomaticLODSettings
	AutomaticLODSettings::read (Settings & settings)
	{
		AutomaticLODSettings result;
		result.enabled = settings.getOrSetDefault< bool >(EnableKey, result.enabled);
		result.minTriangleCount = settings.getOrSetDefault< uint32_t >(MinTriangleCountKey, result.minTriangleCount);
		result.reductionRatio = settings.getOrSetDefault< float >(ReductionRatioKey, result.reductionRatio);

		return result;
	}

	uint32_t
	AutomaticLODSettings::plannedLevelCount (uint32_t triangleCount) const noexcept
	{
		const auto target = [this, triangleCount] (int power) {
			const float value = std::pow(reductionRatio, static_cast< float >(power)) * static_cast< float >(triangleCount);

			// Converting a float outside the uint32_t range is undefined in C++, so a negative or
			// too large target gives 0, and so does NaN, which fails both comparisons.
			return value >= 0.0F && value < 4294967296.0F ? static_cast< uint32_t >(value) : 0U;
		};

		// The ratio is tested on its own because a NaN target becomes 0: with a minimum of 0, 0 <
		// 0 is false and three levels would be planned.
		if ( !std::isfinite(reductionRatio) || target(1) < minTriangleCount )
		{
			return 0;
		}

		// With a ratio of 0.33 and a minimum of 250, 1000 triangles give about 330 then 108, so
		// one level; 5000 give about 1650, 544 and 179, so two; 10000 still give about 359 at the
		// third, so three.
		if ( target(2) < minTriangleCount )
		{
			return 1;
		}

		return target(3) < minTriangleCount ? 2 : 3;
	}

	bool
	LevelsOfDetail::append (GeometryPointer geometry)
	{
		const std::lock_guard< std::mutex > lock{m_access};

		if ( m_levels.size() >= MaxLevels )
		{
			return false;
		}

		this->publishLevel(std::move(geometry));

		return true;
	}

	void
	LevelsOfDetail::publishLevel (GeometryPointer geometry)
	{
		m_levels.push_back(std::move(geometry));
		// Stored after push_back and with release order: a reader whose acquire load sees this
		// count also sees the level behind it.
		m_publishedCount.store(static_cast< uint32_t >(m_levels.size()), std::memory_order_release);
	}

	Geometry::Interface *
	LevelsOfDetail::geometry (uint32_t level) const noexcept
	{
		const auto count = this->publishedCount();

		// Without this exit, count - 1 would wrap to 4294967295. With two levels published, a
		// request for level 5 gives index 1.
		if ( count == 0 )
		{
			return nullptr;
		}

		/* data() and not operator[]: the checked access reads the list's own size, which an append writes. */
		return m_levels.data()[std::min(level, count - 1)].get();
	}

	std::vector< LevelsOfDetail::GeometryPointer >
	LevelsOfDetail::snapshot () const
	{
		const std::lock_guard< std::mutex > lock{m_access};

		return {m_levels.begin(), m_levels.end()};
	}

	void
	LevelsOfDetail::startAutomaticLOD (const Owner & owner)
	{
		auto & primaryServices = owner.serviceProvider->primaryServices();
		const auto settings = AutomaticLODSettings::read(primaryServices.settings());

		if ( !settings.enabled )
		{
			return;
		}

		GeometryPointer finest;

		{
			const std::lock_guard< std::mutex > lock{m_access};

			if ( m_levels.size() >= 2 )
			{
				TraceInfo{owner.tracerTag} << "'" << owner.name << "' carries its own " << m_levels.size() << " LOD levels: no automatic LOD.";

				return;
			}

			if ( m_levels.size() == 1 )
			{
				finest = m_levels[0];
			}
		}

		// Casting an empty pointer gives an empty one, so the test below covers both the absence
		// of a level and a geometry that is not indexed.
		const auto source = std::dynamic_pointer_cast< Geometry::IndexedVertexResource >(finest);

		if ( source == nullptr )
		{
			return;
		}

		auto lease = source->acquireLocalData();

		if ( !lease )
		{
			TraceWarning{owner.tracerTag} << "The geometry of '" << owner.name << "' could not come back (its released CPU copy failed to reload): no automatic LOD.";

			return;
		}

		const auto triangleCount = static_cast< uint32_t >(source->localData().triangles().size());
		const auto levelCount = settings.plannedLevelCount(triangleCount);

		if ( levelCount == 0 )
		{
			return;
		}

		TraceInfo{owner.tracerTag} << "Generating " << levelCount << " LOD level(s) for '" << owner.name << "' (" << triangleCount << " triangles).";

		const auto pool = primaryServices.threadPool();
		Base::TaskHandle job;

		if ( pool != nullptr )
		{
			const float ratio = settings.reductionRatio;

			// The owner is copied because the caller may pass a temporary, and source keeps the
			// geometry alive. The lease moves into the job and is dropped only once runJob() has
			// finished reading the CPU shape.
			job = pool->submitWithHandle([this, owner, source, lease = std::move(lease), levelCount, ratio] (const std::stop_token & stopToken) mutable {
				this->runJob(owner, source, levelCount, ratio, stopToken);
				lease.drop();
			});
		}

		if ( job.empty() )
		{
			if ( m_job.empty() )
			{
				TraceWarning{owner.tracerTag} << "The thread pool refused the LOD job of '" << owner.name << "' (no pool, or it is stopping): no automatic LOD.";
			}

			return;
		}

		// An earlier job is stopped and awaited before its handle is replaced.
		m_job.reset();
		m_job = std::move(job);
	}

	void
	LevelsOfDetail::runJob (const Owner & owner, const std::shared_ptr< Geometry::IndexedVertexResource > & source, uint32_t levelCount, float ratio, const std::stop_token & stopToken)
	{
		float levelRatio = ratio;

		for ( uint32_t level = 1; level <= levelCount && !stopToken.stop_requested(); ++level )
		{
			this->generateLevel(owner, *source, level, levelRatio, stopToken);

			// Each level is cut from the finest geometry, not from the level before, so the ratio
			// is a growing power: 0.33, then about 0.109, then about 0.036.
			levelRatio *= ratio;
		}
	}

	void
	LevelsOfDetail::generateLevel (const Owner & owner, const Geometry::IndexedVertexResource & source, uint32_t level, float ratio, const std::stop_token & stopToken)
	{
		const auto & sourceShape = source.localData();
		const Base::VertexFactory::ShapeDecimator< float, uint32_t > decimator{sourceShape, sourceShape, std::clamp(ratio, 0.0F, 1.0F), 1000.0F, 0, nullptr, stopToken};
		auto decimated = decimator.decimate();

		// Tested before the empty shape, so that a stop is not traced as a failed decimation.
		if ( stopToken.stop_requested() )
		{
			return;
		}

		if ( decimated.triangles().empty() )
		{
			TraceWarning{owner.tracerTag} << "LOD " << level << " decimation failed for '" << owner.name << "'.";

			return;
		}

		/* Layer i draws sub-geometry i at every level: a group the decimation removed would shift the later layers onto
		 * the wrong sub-geometries, so such a level is not kept. */
		const auto expectedSubGeometries = subGeometryCountOf(sourceShape);
		const auto subGeometries = subGeometryCountOf(decimated);

		if ( subGeometries != expectedSubGeometries )
		{
			TraceWarning{owner.tracerTag} << "LOD " << level << " of '" << owner.name << "' kept " << subGeometries << " of its " << expectedSubGeometries << " sub-geometries: the level is dropped.";

			return;
		}

		// Counted here because load() takes the shape by move and the success message needs both
		// numbers.
		const auto triangleCount = decimated.triangles().size();
		const auto groupCount = decimated.groups().size();
		const auto flags = source.flags() & ~Resources::ResourceTrait::LoadedSynchronously;
		auto geometry = std::make_shared< Geometry::IndexedVertexResource >(*owner.serviceProvider, owner.name + "_LOD" + std::to_string(level), flags);

		if ( !geometry->load(std::move(decimated)) || !geometry->isLoaded() )
		{
			TraceWarning{owner.tracerTag} << "LOD " << level << " load failed for '" << owner.name << "'.";

			return;
		}

		if ( geometry->vertexBufferObject() == nullptr || geometry->indexBufferObject() == nullptr )
		{
			TraceWarning{owner.tracerTag} << "LOD " << level << " GPU upload failed for '" << owner.name << "'.";

			return;
		}

		const std::lock_guard< std::mutex > lock{m_access};

		// Level i must land at index i, so level 1 needs exactly one level held. If level 1 was
		// dropped, level 2 finds a size of 1 and is not stored either; the same happens when
		// append() took the place meanwhile.
		if ( level >= MaxLevels || level != m_levels.size() )
		{
			return;
		}

		this->publishLevel(std::move(geometry));

		if ( owner.reportsGroups )
		{
			TraceSuccess{owner.tracerTag} << "LOD " << level << " ready for '" << owner.name << "' (" << triangleCount << " triangles, " << groupCount << " group(s), " << ratio * 100.0F << "%).";
		}
		else
		{
			TraceSuccess{owner.tracerTag} << "LOD " << level << " ready for '" << owner.name << "' (" << triangleCount << " triangles, " << ratio * 100.0F << "%).";
		}
	}
}
