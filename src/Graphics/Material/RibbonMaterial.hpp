#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

#include "Base/PixelFactory/Color.hpp"
#include "Base/ScopedRegistration.hpp"
#include "Base/StaticVector.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/Material/SharedUniformElement.hpp"
#include "Physics/SurfacePhysicalProperties.hpp"

namespace Ovl::Graphics::Material
{
	/**
	 * @brief The common side of the self-coloured ribbon materials (beams and paths): a colour and a luminance, a
	 * 48-byte uniform block of three vec4 (the radiance first, two vectors the vertex stage builds the ribbon from),
	 * its element in the shared buffer of the kind, one descriptor set per frame region and the uploads frame by frame.
	 * @note Setters run on any thread (the block under its mutex, the dirty regions atomic); create() on a loading
	 * thread; updateVideoMemory() on the rendering thread. Messages go under the kind's class label.
	 */
	class RibbonMaterial : public Interface
	{
		public:

			using Color = Base::PixelFactory::Color< float >;
			using UniformData = std::array< float, 12 >;

			/** @brief The block's vectors: the radiance (rgb, and a lane of the kind), then the kind's two vectors. */
			static constexpr size_t Radiance{0};
			static constexpr size_t FirstVector{4};
			static constexpr size_t SecondVector{8};

			RibbonMaterial (const RibbonMaterial & copy) = delete;
			RibbonMaterial (RibbonMaterial && other) = delete;
			RibbonMaterial & operator= (const RibbonMaterial & copy) = delete;
			RibbonMaterial & operator= (RibbonMaterial && other) = delete;

			/** @brief Releases the GPU side first. */
			~RibbonMaterial () override;

			/** @brief The colour and the radiance rgb that follows it (colour × luminance). Any thread. */
			void setColor (const Color & color);

			/** @brief The luminance (at least 0; a NaN or a negative zero gives 0) and the radiance that follows it. Any thread. */
			void setLuminance (float value);

			[[nodiscard]] Color color () const;
			[[nodiscard]] float luminance () const;

			/** @brief A copy of the 48-byte block, taken in one piece. Any thread. */
			[[nodiscard]]
			UniformData uniformData () const;

			/* Resource. */

			/** @brief The constructor's values. */
			bool load () override;

			[[nodiscard]] size_t memoryOccupied () const noexcept override { return 800; }

			/* What the renderer asks: no texture, no environment, no animation, no lighting. */

			[[nodiscard]] bool isComplex () const noexcept override { return false; }
			[[nodiscard]] bool deferredLightingEligible () const noexcept override { return false; }
			bool setupLightGenerator (Tessaline::LightGenerator & /*lightGenerator*/) const override { return true; }
			[[nodiscard]] uint32_t frameCount () const noexcept override { return 1; }
			[[nodiscard]] uint32_t duration () const noexcept override { return 0; }
			[[nodiscard]] uint32_t frameIndexAt (uint32_t /*sceneTime*/) const noexcept override { return 0; }
			[[nodiscard]] const Physics::SurfacePhysicalProperties & surfacePhysicalProperties () const noexcept override { return m_surfacePhysicalProperties; }
			[[nodiscard]] Physics::SurfacePhysicalProperties & surfacePhysicalProperties () noexcept override { return m_surfacePhysicalProperties; }

			/* GPU side. */

			/** @brief The element, the one-binding layout, one set per frame region (at most 5), then every region uploaded. A loading thread. */
			bool create (Renderer & renderer, const std::stop_token & stopToken) override;

			/** @brief Releases the element, the sets and the layout; the values stay. */
			void destroy () override;

			/** @brief Writes the block into the frame's region when stale; a failed write stays stale and asks again. Rendering thread. */
			bool updateVideoMemory (uint32_t frameIndex) override;

			/** @brief The class label: one buffer and one layout per kind. */
			[[nodiscard]] std::string getSharedUniformBufferIdentifier () const override { return m_label; }

			bool createElementInSharedBuffer (Renderer & renderer, const std::string & identifier) override;
			bool createDescriptorSetLayout (Vulkan::LayoutManager & layoutManager, const std::string & identifier) override;
			bool createDescriptorSet (Renderer & renderer, const Vulkan::UniformBufferObject & uniformBufferObject) override;

			[[nodiscard]] std::shared_ptr< Vulkan::DescriptorSetLayout > descriptorSetLayout () const noexcept override { return m_descriptorSetLayout; }
			[[nodiscard]] uint32_t UBOIndex () const noexcept override { return m_uniformElement.index(); }
			[[nodiscard]] uint32_t UBOAlignment () const noexcept override { return m_uniformElement.alignment(); }
			[[nodiscard]] uint32_t UBOOffset () const noexcept override { return m_uniformElement.offset(); }
			[[nodiscard]] const Vulkan::DescriptorSet * descriptorSet (uint32_t frameIndex) const noexcept override { return m_uniformElement.descriptorSet(frameIndex); }

			/** @brief Whether one set per frame region can be made for that many regions (at most 5); false with the error naming the material. */
			[[nodiscard]]
			bool acceptsFrameRegions (uint32_t regions) const;

			/** @brief The shared buffer of the kind; null before creation. */
			[[nodiscard]]
			const std::shared_ptr< SharedUniformBuffer > & sharedUniformBuffer () const noexcept { return m_uniformElement.buffer(); }

			/** @brief The regions still to upload, one bit each. */
			[[nodiscard]]
			uint32_t dirtyRegions () const noexcept { return m_uniformElement.dirtyRegions().mask(); }

		protected:

			/**
			 * @param label The class label (trace tag, buffer and layout name).
			 * @param word The kind in messages ("beam", "path").
			 */
			RibbonMaterial (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags, const char * label, const char * word, const Color & color, float luminance, const UniformData & initialData) noexcept;

			/** @brief Writes floats of the block under the lock, then marks every region dirty. */
			void writeData (size_t index, std::initializer_list< float > values);

			/** @brief Writes the colour and the luminance with their radiance, then marks. */
			void writeLight (const Color & color, float luminance);

			/** @brief The radiance rgb from the colour and the luminance; the caller holds the lock. */
			void updateRadiance () noexcept;

			/** @brief Rewrites every region (the initial upload). */
			bool writeEveryRegion ();

			/** @brief Marks every region stale and asks the renderer once; nothing before creation. */
			void markVideoMemoryDirty ();

			/** @brief The class label (the trace tag). */
			[[nodiscard]] const char * label () const noexcept { return m_label; }

			mutable std::mutex m_dataMutex;
			UniformData m_uniformData;

		private:

			const char * m_label;
			const char * m_word;
			Physics::SurfacePhysicalProperties m_surfacePhysicalProperties;
			Color m_color;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_descriptorSetLayout;
			Renderer * m_renderer{nullptr};
			SharedUniformElement m_uniformElement;
			float m_luminance;
	};
}
