#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Base/ClassIdentity.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Base/ScopedRegistration.hpp"
#include "Base/StaticVector.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/Material/SharedUniformElement.hpp"
#include "Physics/SurfacePhysicalProperties.hpp"

namespace Ovl::Graphics
{
	class MoonSurfacePhotometry;
	class SkyAtmosphere;

	namespace TextureResource
	{
		class Texture2D;
	}
}

namespace Ovl::Graphics::Material
{
	/**
	 * @brief The material of a dynamic, physically based sky: the radiance of a SkyAtmosphere's sky-view table, the star
	 * disc with linear limb darkening, up to four moons lit by the star (each with an optional surface map) and up to
	 * eight planets (one of them textured), graded by a tint, an intensity and a saturation. The block
	 * "SkyAtmosphereMaterial" holds "skyGrading" (tint, intensity), "skyStar" (saturation, disc, limb coefficient),
	 * "skyMoonSurfaces" (one normaliser per moon) and "skyPlanetSurface" (normaliser, textured planet).
	 * @note The grading setters run on any thread, before or after creation (the block under its mutex, the dirty
	 * regions atomic); the composition (atmosphere, surfaces) only before creation, on the thread that loads the sky;
	 * create() on a loading thread; updateVideoMemory() and the grading getters on the rendering thread. Messages go
	 * under "MaterialSkyAtmosphereResource".
	 */
	class SkyAtmosphereResource final : public Interface
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("MaterialSkyAtmosphereResource");

			static constexpr uint8_t Complexity{0};

			using Color = Base::PixelFactory::Color< float >;
			/** @brief The CPU image of the 64-byte block, uploaded as is. */
			using UniformData = std::array< float, 16 >;

			static constexpr uint32_t MaxMoons{4};
			static constexpr uint32_t MaxPlanets{8};

			/** @brief The block's vectors, four floats each. */
			static constexpr size_t Grading{0};
			static constexpr size_t Star{4};
			static constexpr size_t MoonSurfaces{8};
			static constexpr size_t PlanetSurface{12};

			/** @brief The pre-exposed peak the star disc never exceeds. */
			static constexpr float StarDiscCeiling{32768.0F};
			static constexpr float DefaultLimbDarkening{0.6F};

			/** @brief Grading neutral, disc on, limb coefficient 0.6, no surface; the flag word with Unlit added. */
			SkyAtmosphereResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			SkyAtmosphereResource (const SkyAtmosphereResource & copy) = delete;
			SkyAtmosphereResource (SkyAtmosphereResource && other) = delete;
			SkyAtmosphereResource & operator= (const SkyAtmosphereResource & copy) = delete;
			SkyAtmosphereResource & operator= (SkyAtmosphereResource && other) = delete;

			/** @brief Releases the GPU side first. */
			~SkyAtmosphereResource () override;

			/* Resource. */

			/** @brief The default sky. */
			bool load () override;

			/** @brief The keys of a description. */
			static constexpr std::string_view DescriptionKeys[]{"Tint", "Intensity", "Saturation", "StarDisc", "LimbDarkening"};

			/** @brief Reads "Tint", "Intensity", "Saturation", "StarDisc" and "LimbDarkening"; a missing or mistyped key gives its default. */
			bool load (const Json::Value & data) override;

			[[nodiscard]] size_t memoryOccupied () const noexcept override { return sizeof(*this); }

			/* Grading: each setter clamps, stores, then marks every frame region stale. Any thread. */

			/** @brief The tint (a colour: channels 0 to 1, its alpha ignored) and the intensity (at least 0, no upper bound). */
			void setGrading (const Color & tint, float intensity);

			/** @brief At least 0 (0: a grey sky of the same luminance). */
			void setSaturation (float saturation);

			void enableStarDisc (bool state);

			/** @brief The linear limb-darkening coefficient, clamped to [0, 1]. */
			void setLimbDarkening (float coefficient);

			/** @brief The stored tint, alpha 1: what the dome draws with, so that the sky's lighting and aerial perspective agree with it. Any thread. */
			[[nodiscard]] Color tint () const;
			[[nodiscard]] float intensity () const;
			[[nodiscard]] float saturation () const;

			/** @brief A copy of the 64-byte block, taken in one piece. Any thread. */
			[[nodiscard]]
			UniformData uniformData () const;

			/* Composition, before creation only: false, with an Error, once created. */

			/** @brief The atmosphere whose tables the sky draws; null lets create() make an Earth atmosphere named like the material. */
			bool setAtmosphere (std::shared_ptr< SkyAtmosphere > atmosphere);

			/** @brief The surface map of moon index (below 4), added as a dependency; a second call replaces the first. */
			bool setMoonSurface (uint32_t index, const std::shared_ptr< TextureResource::Texture2D > & texture);

			/** @brief The surface map of the one textured planet (index below 8), added as a dependency. */
			bool setPlanetSurface (uint32_t index, const std::shared_ptr< TextureResource::Texture2D > & texture);

			[[nodiscard]]
			const std::shared_ptr< SkyAtmosphere > & atmosphere () const noexcept { return m_atmosphere; }

			/** @brief The measurement of moon index's map made before creation; null without a usable map or past 3. */
			[[nodiscard]]
			std::shared_ptr< const MoonSurfacePhotometry > moonPhotometry (uint32_t index) const noexcept;

			/* Material operations: an opaque, unlit sky. */

			[[nodiscard]] bool isComplex () const noexcept override { return false; }
			[[nodiscard]] bool samplesTexture (const Vulkan::TextureInterface * texture) const noexcept override;
			bool setupLightGenerator (Tessaline::LightGenerator & /*lightGenerator*/) const override { return true; }
			[[nodiscard]] bool deferredLightingEligible () const noexcept override { return false; }
			[[nodiscard]] std::string reactiveMaskExpression () const override { return "max(skyMoonCover, skyPlanetCover)"; }
			[[nodiscard]] uint32_t frameCount () const noexcept override { return 1; }
			[[nodiscard]] uint32_t duration () const noexcept override { return 0; }
			[[nodiscard]] uint32_t frameIndexAt (uint32_t /*sceneTime*/) const noexcept override { return 0; }
			/** @brief A sky is opaque: every mode is ignored with a warning. */
			void enableBlending (BlendingMode mode) override;
			[[nodiscard]] BlendingMode blendingMode () const noexcept override { return BlendingMode::None; }
			[[nodiscard]] std::string fragmentColor () const override { return "vec4(skyRadiance, 1.0)"; }
			[[nodiscard]] const Physics::SurfacePhysicalProperties & surfacePhysicalProperties () const noexcept override { return m_surfacePhysicalProperties; }
			[[nodiscard]] Physics::SurfacePhysicalProperties & surfacePhysicalProperties () noexcept override { return m_surfacePhysicalProperties; }

			/* Code generation (SkyAtmosphereResource.Shaders.cpp). */

			[[nodiscard]]
			Tessaline::Declaration::UniformBlock getUniformBlock (uint32_t set, uint32_t binding) const override;

			/** @brief The output "skyDirection", the raw vertex position of the viewer-centred dome. False (traced) before creation. */
			bool generateVertexShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const override;

			/** @brief The whole sky shading into "skyRadiance", "skyMoonCover" and "skyPlanetCover". False (traced) before creation. */
			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::LightGenerator & lightGenerator, Tessaline::FragmentShader & fragmentShader) const override;

			/* GPU side. */

			/** @brief Measures the surface maps into the normalisers; a map that cannot be measured leaves its body uniform (an Error each). */
			void onBeforeCreation () override;

			/** @brief The atmosphere on the device, the element, the ten-binding layout, one set per frame region (at most 5), then every region. A loading thread. */
			bool create (Renderer & renderer, const std::stop_token & stopToken) override;

			/** @brief Releases the element, the sets and the layout; the atmosphere, the surfaces and the values stay. */
			void destroy () override;

			/** @brief Writes the block into the frame's region when stale; a failed write stays stale. Rendering thread. */
			bool updateVideoMemory (uint32_t frameIndex) override;

			/** @brief Rewrites every frame region and clears the stale ones; false at the first failed write. */
			bool writeEveryRegion ();

			[[nodiscard]] std::string getSharedUniformBufferIdentifier () const override { return ClassId; }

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

		private:

			/** @brief Writes floats of the block under the lock, then marks every region dirty. */
			void writeData (size_t index, std::initializer_list< float > values);

			/** @brief Marks every region stale and asks the renderer once; nothing before creation. */
			void markVideoMemoryDirty ();

			/** @brief The normaliser of the planet's map: 1 / its sphere mean; 0 (traced) when it cannot be measured. */
			[[nodiscard]]
			float measurePlanetSurface () const;

			/** @brief The normaliser of moon index's map: 1 / its near-side mean, the measurement kept; 0 (traced) when it cannot be measured. */
			[[nodiscard]]
			float measureMoonSurface (uint32_t index);

			/** @brief Writes the nine bindings after the material block into one frame region's set; false (traced) at the first failure. */
			bool writeDescriptorSet (const Vulkan::DescriptorSet & set, const std::array< bool, MaxMoons > & moons, bool planet) const;

			mutable std::mutex m_dataMutex;
			UniformData m_uniformData;
			std::array< std::shared_ptr< TextureResource::Texture2D >, MaxMoons > m_moonSurfaces;
			std::shared_ptr< TextureResource::Texture2D > m_planetSurface;
			uint32_t m_planetIndex{0};
			std::array< std::shared_ptr< const MoonSurfacePhotometry >, MaxMoons > m_moonPhotometry;
			std::shared_ptr< SkyAtmosphere > m_atmosphere;
			Physics::SurfacePhysicalProperties m_surfacePhysicalProperties;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_descriptorSetLayout;
			Renderer * m_renderer{nullptr};
			SharedUniformElement m_uniformElement;
	};
}
