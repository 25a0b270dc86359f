#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "Base/ScopedRegistration.hpp"
#include "Base/StaticVector.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/SharedUniformBuffer.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"

namespace Ovl::Graphics::Material
{
	/** @brief What one frame's upload of a material's element did (SharedUniformElement::uploadFrameRegion()). */
	struct RegionUpload
	{
		/** @brief False when the frame's region was stale and its write failed: it stays stale. */
		bool written{true};
		/** @brief Regions are still stale and no request is pending: the material asks the renderer again. */
		bool requestFlush{false};
	};

	/**
	 * @brief A material's element in the uniform buffer shared by its kind: the buffer, the element's seat and index,
	 * the frame regions still to upload and the descriptor set of each region. The material keeps its own block and
	 * its lock, and hands the block to the writes.
	 * @note join(), the descriptor sets and reset() belong to the material's creation and destruction (a loading
	 * thread); uploadFrameRegion() runs on the rendering thread; the dirty regions may be marked from any thread.
	 */
	class SharedUniformElement final
	{
		public:

			/**
			 * @brief Takes a seat for owner in buffer. False, holding nothing, when the buffer is null or full, with an
			 * error under traceTag naming the material's kind ("PBR", "sky", …).
			 */
			bool join (std::shared_ptr< SharedUniformBuffer > buffer, const void * owner, const char * traceTag, const char * kind) noexcept;

			/** @brief The shared buffer of the kind; null before join(). */
			[[nodiscard]]
			const std::shared_ptr< SharedUniformBuffer > & buffer () const noexcept { return m_buffer; }

			/** @brief The element's index in the buffer; 0 before join(). */
			[[nodiscard]]
			uint32_t index () const noexcept { return m_index; }

			/** @brief The frame regions still to upload. */
			[[nodiscard]] DirtyRegions & dirtyRegions () noexcept { return m_dirtyRegions; }
			[[nodiscard]] const DirtyRegions & dirtyRegions () const noexcept { return m_dirtyRegions; }

			/** @brief The descriptor set of each frame region, filled by the material's creation. */
			[[nodiscard]]
			Base::StaticVector< std::unique_ptr< Vulkan::DescriptorSet >, MaxFrameRegions > & descriptorSets () noexcept { return m_descriptorSets; }

			/**
			 * @brief Whether one descriptor set per frame region can be made for that many regions (at most
			 * MaxFrameRegions); false with an error under traceTag naming the material's kind and name.
			 */
			[[nodiscard]]
			static bool acceptsFrameRegions (uint32_t regions, const char * traceTag, const char * kind, const std::string & materialName);

			/**
			 * @brief Makes one descriptor set per frame region of the buffer from pool and layout, writes the element's
			 * uniform block at uniformBinding, then hands each set to writeOthers(set, region) -> bool for the
			 * material's other bindings (which traces its own errors). False, with an error under traceTag naming the
			 * kind and the material, at the first failure; the sets made before it are dropped. Loading thread.
			 */
			template< typename WriteOthers >
			bool
			createDescriptorSets (const std::shared_ptr< Vulkan::DescriptorPool > & pool, const std::shared_ptr< Vulkan::DescriptorSetLayout > & layout, uint32_t uniformBinding, const char * traceTag, const char * kind, const std::string & materialName, WriteOthers && writeOthers)
			{
				m_descriptorSets.clear();

				const auto regions = m_buffer != nullptr ? m_buffer->frameRegionCount() : 0U;

				if ( m_buffer == nullptr || !acceptsFrameRegions(regions, traceTag, kind, materialName) )
				{
					return false;
				}

				for ( uint32_t region = 0; region < regions; ++region )
				{
					auto set = this->makeDescriptorSet(pool, layout, uniformBinding, region, traceTag, kind, materialName);

					if ( set == nullptr || !writeOthers(*set, region) )
					{
						m_descriptorSets.clear();

						return false;
					}

					m_descriptorSets.emplace_back(std::move(set));
				}

				return true;
			}

			/** @brief The descriptor set of a frame region; null beyond the regions or before creation. */
			[[nodiscard]]
			const Vulkan::DescriptorSet * descriptorSet (uint32_t frameIndex) const noexcept
			{
				return frameIndex < m_descriptorSets.size() ? m_descriptorSets[frameIndex].get() : nullptr;
			}

			/** @brief Writes block into one region of the element; false without a buffer or when the write fails. */
			bool writeRegion (uint32_t frameRegion, const void * block) const noexcept;

			/** @brief Starts tracking the buffer's regions, none stale, and writes block into each (the initial upload); false at the first failed write. */
			bool writeEveryRegion (const void * block) noexcept;

			/**
			 * @brief Writes the frame's region when it is stale, through writeBlock(element, frameIndex) -> bool (which
			 * takes the material's lock and calls writeRegion()); a failed write leaves the region stale, to be written
			 * when its frame comes back. Rendering thread.
			 */
			template< typename WriteBlock >
			RegionUpload
			uploadFrameRegion (uint32_t frameIndex, WriteBlock && writeBlock)
			{
				m_dirtyRegions.beginUpdate();

				RegionUpload upload;

				if ( m_dirtyRegions.takeRegion(frameIndex) )
				{
					upload.written = std::forward< WriteBlock >(writeBlock)(std::as_const(*this), frameIndex);

					if ( !upload.written )
					{
						m_dirtyRegions.restoreRegion(frameIndex);
					}
				}

				upload.requestFlush = m_dirtyRegions.endUpdate();

				return upload;
			}

			/** @brief The aligned size of one element; 0 before join(). */
			[[nodiscard]]
			uint32_t alignment () const noexcept;

			/** @brief The element's offset within its bank; 0 before join(). */
			[[nodiscard]]
			uint32_t offset () const noexcept;

			/** @brief Back to the state before join(): no tracking, the seat freed, the descriptor sets and the buffer released. */
			void reset () noexcept;

		private:

			/** @brief One frame region's set with the element's block written at uniformBinding; null after tracing the failure. */
			std::unique_ptr< Vulkan::DescriptorSet > makeDescriptorSet (const std::shared_ptr< Vulkan::DescriptorPool > & pool, const std::shared_ptr< Vulkan::DescriptorSetLayout > & layout, uint32_t uniformBinding, uint32_t region, const char * traceTag, const char * kind, const std::string & materialName) const;

			/* What the rendering thread's flush reads first, on one cache line. */
			DirtyRegions m_dirtyRegions;
			uint32_t m_index{0};
			std::shared_ptr< SharedUniformBuffer > m_buffer;
			Base::ScopedRegistration m_seat;
			Base::StaticVector< std::unique_ptr< Vulkan::DescriptorSet >, MaxFrameRegions > m_descriptorSets;
	};
}
