#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "Base/StaticVector.hpp"
#include "Base/TaskGroup.hpp"

namespace Ovl
{
	class Settings;
}

namespace Ovl::Resources
{
	class AbstractServiceProvider;
}

namespace Ovl::Graphics::Geometry
{
	class Interface;
	class IndexedVertexResource;
}

namespace Ovl::Graphics::Renderable
{
	/** @brief The automatic level-of-detail settings, read each time a mesh completes its load. */
	struct AutomaticLODSettings
	{
		static constexpr auto EnableKey{"Core/Graphics/LOD/EnableAutomaticGeneration"};
		static constexpr auto MinTriangleCountKey{"Core/Graphics/LOD/MinTriangleCount"};
		static constexpr auto ReductionRatioKey{"Core/Graphics/LOD/ReductionRatio"};

		bool enabled{false};
		uint32_t minTriangleCount{250};
		float reductionRatio{0.33F};

		/** @brief Reads (storing the defaults of) the three settings. Any thread. */
		[[nodiscard]]
		static AutomaticLODSettings read (Settings & settings);

		/**
		 * @brief How many levels to generate for a geometry of that many triangles: 0 when ratio·T < minimum, else 1, 2
		 * or 3, none whose target (ratio^i·T, single precision, truncated) falls below the minimum.
		 */
		[[nodiscard]]
		uint32_t plannedLevelCount (uint32_t triangleCount) const noexcept;
	};

	/**
	 * @brief The levels of detail of a mesh renderable (finest first, at most MaxLevels) and the background job that
	 * generates levels by decimating the finest one.
	 * @note Threads. Appends (append(), the job's publication) are serialised by the level mutex; readers on any thread
	 * use geometry() and publishedCount() without a lock: the published count is atomic and written only once the level
	 * is stored, so a reader sees the old or the new count, never a level not yet in place. stopAutomaticLOD() (and the
	 * destructor) stops and awaits the running job; the owner calls it first in its own destructor.
	 */
	class LevelsOfDetail final
	{
		public:

			static constexpr uint32_t MaxLevels{8};

			using GeometryPointer = std::shared_ptr< Geometry::Interface >;

			/** @brief What the owner tells the job: its name and tag for messages, and whether it names group counts. */
			struct Owner
			{
				Resources::AbstractServiceProvider * serviceProvider{nullptr};
				std::string name;
				const char * tracerTag{""};
				bool reportsGroups{false};
			};

			LevelsOfDetail () noexcept = default;

			LevelsOfDetail (const LevelsOfDetail & copy) = delete;
			LevelsOfDetail (LevelsOfDetail && other) = delete;
			LevelsOfDetail & operator= (const LevelsOfDetail & copy) = delete;
			LevelsOfDetail & operator= (LevelsOfDetail && other) = delete;

			~LevelsOfDetail () { this->stopAutomaticLOD(); }

			/** @brief Appends a level under the lock; false when MaxLevels are held (nothing changes). */
			[[nodiscard]]
			bool append (GeometryPointer geometry);

			/** @brief The published level min(level, count − 1); null when none is published. No lock. */
			[[nodiscard]]
			Geometry::Interface * geometry (uint32_t level) const noexcept;

			/** @brief The number of levels readers may use. No lock. */
			[[nodiscard]]
			uint32_t publishedCount () const noexcept { return m_publishedCount.load(std::memory_order_acquire); }

			/** @brief A copy of the levels held, under the lock. */
			[[nodiscard]]
			std::vector< GeometryPointer > snapshot () const;

			/**
			 * @brief With automatic generation enabled and a single indexed level, leases its CPU shape and queues the job
			 * generating the planned levels (named owner name + "_LOD" + i). Messages under the owner's tag.
			 */
			void startAutomaticLOD (const Owner & owner);

			/** @brief Stops the running job, removes it from the pool queue if it has not started, and waits for it. */
			void stopAutomaticLOD () noexcept { m_job.reset(); }

			/** @brief Whether a job was queued (it may have ended since). */
			[[nodiscard]]
			bool hasJob () const noexcept { return !m_job.empty(); }

		private:

			/* Appends a level and publishes the new count; the caller holds the level mutex and checked the capacity. */
			void publishLevel (GeometryPointer geometry);

			/* The job's body on a pool worker: one level after the other, while no stop is requested. */
			void runJob (const Owner & owner, const std::shared_ptr< Geometry::IndexedVertexResource > & source, uint32_t levelCount, float ratio, const std::stop_token & stopToken);

			void generateLevel (const Owner & owner, const Geometry::IndexedVertexResource & source, uint32_t level, float ratio, const std::stop_token & stopToken);

			mutable std::mutex m_access;
			Base::StaticVector< GeometryPointer, MaxLevels > m_levels;
			std::atomic_uint32_t m_publishedCount{0};
			Base::TaskHandle m_job;
	};
}
