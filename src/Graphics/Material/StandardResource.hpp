#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <json/value.h>

#include "Base/ClassIdentity.hpp"
#include "Base/FastJSON.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Base/ScopedRegistration.hpp"
#include "Base/SequencedBlock.hpp"
#include "Base/StaticVector.hpp"
#include "Graphics/Material/Component/Interface.hpp"
#include "Graphics/Material/Component/Texture.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/Material/SharedUniformElement.hpp"
#include "Physics/SurfacePhysicalProperties.hpp"

namespace Ovl::Graphics
{
	class ImposterAtlas;
}

namespace Ovl::Graphics::Geometry
{
	class Interface;
}

namespace Ovl::Tessaline
{
	class AbstractShader;
}

namespace Ovl::Graphics::Material
{
	/** @brief A texture map that code declares for a standard material; it becomes a component when the load finishes. */
	struct TextureSource
	{
		/** @brief The image resource name (never empty). */
		std::string name;
		/** @brief The image channel the map reads (0 red to 3 alpha). */
		uint8_t sourceChannel{0};
		/** @brief The texture coordinate set (0 or 1). */
		uint32_t uvChannel{0};
		Base::Math::Vector< 2, float > uvScale{1.0F, 1.0F};
		Base::Math::Vector< 2, float > uvOffset{0.0F, 0.0F};
		bool flipNormalMapY{false};
	};

	/**
	 * @brief The engine's physically based surface material (the glTF material model and its extensions): a table of
	 * components per channel, option bits in the resource flag word and a 148-float property block, the std140 image of
	 * the uniform block "PBRMaterial" ("ubMaterial") uploaded without conversion.
	 * @note Built by load() or by code through the setters before creation (a loading thread, no other reader); after
	 * creation the value setters may run on any thread (the property block under its mutex, the dirty regions atomic)
	 * and updateVideoMemory() on the rendering thread. Messages go under "MaterialStandardResource".
	 */
	class StandardResource final : public Interface
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("MaterialStandardResource");

			/** @brief Its textures load first. */
			static constexpr uint8_t Complexity{2};

			using Color = Base::PixelFactory::Color< float >;
			using Vector2 = Base::Math::Vector< 2, float >;
			using Vector3 = Base::Math::Vector< 3, float >;
			using Vector4 = Base::Math::Vector< 4, float >;
			using Properties = std::array< float, 148 >;

			/** @brief The float index of each uniform member in the property block (its std140 offset divided by 4). */
			enum Property : size_t
			{
				AlbedoColor = 0, Roughness = 4, Metalness = 5, NormalScale = 6, SpecularFactor = 7, RefractionIOR = 8,
				IBLIntensity = 9, AutoIlluminationAmount = 10, AOIntensity = 11, AutoIlluminationColor = 12,
				ClearCoatFactor = 16, ClearCoatRoughness = 17, SubsurfaceIntensity = 18, SubsurfaceRadius = 19,
				SubsurfaceColor = 20, SheenColor = 24, SheenRoughness = 28, Anisotropy = 29, AnisotropyRotation = 30,
				TransmissionFactor = 31, AttenuationColor = 32, AttenuationDistance = 36, ThicknessFactor = 37,
				HeightScale = 38, IridescenceFactor = 39, IridescenceIOR = 40, IridescenceThicknessMin = 41,
				IridescenceThicknessMax = 42, Dispersion = 43, SpecularColorFactor = 44, EmissiveStrength = 48,
				ClearCoatNormalScale = 49, Opacity = 50, AlphaThreshold = 51, ReflectionAmount = 52, RefractionAmount = 53,
				FogResponse = 54, DoFMask = 55, UVWTransform = 56, UVWRotation = 72, UVWIndex = 88, ParallaxParameters = 116,
				ParallaxHandover = 120, ImposterBounds = 124, ImposterGrid = 128, ShoreFoamColor = 132,
				ShoreFoamParameters = 136, LightFaceParameters = 140, AOResponseParameters = 144
			};

			static constexpr uint32_t MaxTextureBindings{27};
			/** @brief A descriptor-set layout holds 16 bindings: the uniform buffer and at most 15 textures. */
			static constexpr size_t MaxDistinctTextures{15};
			static constexpr auto ParallaxIterationsKey{"Core/Graphics/Texture/POMIterations"};

			static const Color DefaultAlbedoColor;
			static const Color DefaultSubsurfaceColor;
			static const Color DefaultAttenuationColor;

			/* The surface variables the generated fragment code declares, one per channel. */
			static constexpr auto SurfaceSpecularFactor{"SurfaceSpecularFactor"};
			static constexpr auto SurfaceAlbedoColor{"SurfaceAlbedoColor"};
			static constexpr auto SurfaceAutoIlluminationColor{"SurfaceAutoIlluminationColor"};
			static constexpr auto SurfaceOpacityAmount{"SurfaceOpacityAmount"};
			static constexpr auto SurfaceNormalVector{"SurfaceNormalVector"};
			static constexpr auto SurfaceHeightValue{"SurfaceHeight"};
			static constexpr auto SurfaceReflectionColor{"SurfaceReflectionColor"};
			static constexpr auto SurfaceRefractionColor{"SurfaceRefractionColor"};
			static constexpr auto SurfaceRoughness{"SurfaceRoughness"};
			static constexpr auto SurfaceMetalness{"SurfaceMetalness"};
			static constexpr auto SurfaceAmbientOcclusion{"SurfaceAmbientOcclusion"};
			static constexpr auto SurfaceClearCoatFactor{"SurfaceClearCoatFactor"};
			static constexpr auto SurfaceClearCoatRoughness{"SurfaceClearCoatRoughness"};
			static constexpr auto SurfaceSubsurfaceIntensity{"SurfaceSubsurfaceIntensity"};
			static constexpr auto SurfaceSubsurfaceThickness{"SurfaceSubsurfaceThickness"};
			static constexpr auto SurfaceSheenColor{"SurfaceSheenColor"};
			static constexpr auto SurfaceAnisotropy{"SurfaceAnisotropy"};
			static constexpr auto SurfaceTransmissionFactor{"SurfaceTransmissionFactor"};
			static constexpr auto SurfaceIridescenceFactor{"SurfaceIridescenceFactor"};
			static constexpr auto SurfaceClearCoatNormal{"SurfaceClearCoatNormal"};
			static constexpr auto SurfaceReflectivityMap{"SurfaceReflectivityMap"};
			static constexpr auto SurfaceSpecularColor{"SurfaceSpecularColor"};
			static constexpr auto SurfaceIridescenceThickness{"SurfaceIridescenceThickness"};
			static constexpr auto SurfaceVolumeThickness{"SurfaceVolumeThickness"};
			static constexpr auto SurfaceSheenRoughness{"SurfaceSheenRoughness"};

			/** @brief A texture the material samples, for the renderer's texture memory report. */
			struct TextureUsage
			{
				std::shared_ptr< TextureResource::Abstract > resource;
				ComponentType type{ComponentType::Invalid};
				uint32_t binding{0};
				uint8_t sourceChannel{0};
			};

			/** @brief One sampled map as the UV tables see it, in channel order. */
			struct UVWSource
			{
				ComponentType type{ComponentType::Invalid};
				Base::Math::Vector< 3, float > scale{1.0F, 1.0F, 1.0F};
				Base::Math::Vector< 3, float > offset{0.0F, 0.0F, 0.0F};
				float rotation{0.0F};
				uint32_t set{0};
				/** @brief Sampled with three coordinates (no texture coordinate set applies). */
				bool volumetric{false};
			};

			/** @brief The UV tables of the property block ("uvwTransform", "uvwRotation", "uvwIndex") and what to report. */
			struct UVWPlan
			{
				std::array< float, 16 > transform{1.0F, 1.0F, 0.0F, 0.0F, 1.0F, 1.0F, 0.0F, 0.0F, 1.0F, 1.0F, 0.0F, 0.0F, 1.0F, 1.0F, 0.0F, 0.0F};
				std::array< float, 16 > rotation{1.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F};
				/** @brief Per channel: its transform slot, plus 8 when it reads texture coordinate set 1. */
				std::array< float, 28 > index{};
				bool secondarySetUsed{false};
				/** @brief The last set beyond 0 and 1 a map asked for (sampled with set 0). */
				std::optional< uint32_t > invalidSet;
				/** @brief More than 3 distinct non-identity transforms: the surplus maps keep slot 0. */
				bool surplusTransforms{false};
			};

			/** @brief Slot 0 is the identity; equal transforms share one of the slots 1 to 3, given in channel order. */
			[[nodiscard]]
			static UVWPlan planUVWTransforms (const std::vector< UVWSource > & sources);

			/** @brief The flag word is the resource flags, unchanged (no option bit is added). */
			StandardResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			StandardResource (const StandardResource & copy) = delete;
			StandardResource (StandardResource && other) = delete;
			StandardResource & operator= (const StandardResource & copy) = delete;
			StandardResource & operator= (StandardResource && other) = delete;

			/** @brief Releases the GPU side first. */
			~StandardResource () override;

			/* Resource. */

			/** @brief The default material: white albedo, roughness 0.5, metalness 0. */
			bool load () override;

			/**
			 * @brief Reads a description (its maps first planned: GPU texture sets, packing): the component keys in their order, "Dispersion", "Specular", the texture maps,
			 * the scalars, then links the textures. A malformed component fails the load with its message. A loading thread.
			 */
			bool load (const Json::Value & data) override;

			/**
			 * @brief Appends each key of a description that the reader does not know (in its components and their
			 * texture descriptions too), with its path under the description's own JSON Pointer and the key it is close to. Any thread.
			 */
			static void appendUnknownKeys (const Json::Value & description, std::string_view path, std::vector< Base::FastJSON::UnknownMember > & found);

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this); }

			/* The property block. */

			/** @brief The 148 neutral floats, built once on first use. Any thread. */
			[[nodiscard]]
			static const Properties & neutralMaterialProperties () noexcept;

			/** @brief One float of the block (index below 148). Any thread. */
			[[nodiscard]]
			float property (size_t index) const;

			/** @brief Writes one float without range, dirty marking or flush (index below 148). Any thread. */
			void setProperty (size_t index, float value);

			/** @brief A copy of the whole block, taken in one piece. Any thread. */
			[[nodiscard]]
			Properties propertiesSnapshot () const;

			/* Components. */

			[[nodiscard]]
			bool isComponentPresent (ComponentType type) const noexcept { return m_components.contains(type); }

			/** @brief The component of a channel; null when absent. Read after creation without a lock. */
			[[nodiscard]]
			const Component::Interface * component (ComponentType type) const noexcept;

			/* Value setters (any time; they clamp silently and schedule an upload once created). */

			void setRoughness (float value);
			void setMetalness (float value);
			void setNormalScale (float value);
			void setHeightScale (float value);
			/** @brief Clamped to 0..64; an explicit count beats the "Core/Graphics/Texture/POMIterations" setting. */
			void setParallaxIterations (int32_t count);
			void setParallaxHandover (float start, float end);
			void setReflectionAmount (float value);
			void setIOR (float value);
			void setRefractionAmount (float value);
			void setAutoIlluminationColor (const Color & color);
			void setAutoIlluminationAmount (float value);
			void setOpacity (float value);
			void setAOIntensity (float value);
			void setClearCoatFactor (float value);
			void setClearCoatRoughness (float value);
			void setSubsurfaceIntensity (float value);
			void setSubsurfaceRadius (float value);
			void setSubsurfaceColor (const Color & color);
			void setSheenColor (const Color & color);
			void setSheenRoughness (float value);
			void setAnisotropy (float value);
			void setAnisotropyRotation (float value);
			void setAttenuationColor (const Color & color);
			void setAttenuationDistance (float value);
			void setThicknessFactor (float value);
			void setTransmissionFactor (float value);
			void setFogResponse (float value);
			void setDoFMask (float value);
			void setAOResponse (float value);
			void setLightFace (bool state);
			/** @brief The alpha-test threshold, clamped to 0..1; any time (the switch itself is enableAlphaTest()). */
			void setAlphaThresholdToDiscard (float value);

			/**
			 * @brief Turns the alpha test on (blending off) with its threshold. Before creation only: the programs and blend
			 * states of a created material are built from its flag word, so the switch is refused (false, a warning).
			 */
			bool enableAlphaTest (float threshold);

			/**
			 * @brief Turns the alpha test on with a hashed threshold (0.5 unless already alpha-tested). Before creation only,
			 * like enableAlphaTest(): false with a warning afterwards.
			 */
			bool enableHashedAlphaTest ();

			/** @brief Opacity growing with the water depth behind the surface. Before creation only: false with a warning afterwards. */
			bool enableDepthBasedOpacity (bool state);

			/* Value-component setters and layer set-ups (before creation only: false with a warning afterwards). */

			bool setAlbedoComponent (const Color & color);
			bool setRoughnessComponent (float value);
			bool setMetalnessComponent (float value);
			bool setAutoIlluminationComponent (const Color & color, float amount);
			bool setClearCoatComponent (float factor, float roughness);
			bool setSubsurfaceComponent (float intensity, float radius, const Color & color);
			bool setSheenComponent (const Color & color, float roughness);
			bool setAnisotropyComponent (float anisotropy, float rotation);
			bool setOpacityComponent (float value);
			bool setReflectionComponentFromEnvironmentCubemap (float iblIntensity);
			bool setPostProcessReflectivity (float value);
			bool setRefractionComponentFromEnvironmentCubemap (float ior);
			bool setTransmissionComponent (float factor, const Color & attenuation, float distance, float thickness);
			bool setTransmissionComponentFromGrabPass (float factor, const Color & attenuation, float distance, float thickness);
			bool setDispersionComponent (float value);

			/* Texture components (before creation only). Each checks the texture's colour space against its channel, makes
			 * it a dependency of the material and raises the texture bits; false (traced) when refused. An unlit material
			 * (enableUnlit() first) also takes a linear albedo texture: its texels are shown as they are stored. */

			bool setAlbedoComponent (const std::shared_ptr< TextureResource::Abstract > & texture, bool alpha);
			bool setRoughnessComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float roughness, bool glossiness, Component::Texture::Channel channel);
			bool setMetalnessComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float metalness, Component::Texture::Channel channel);
			bool setNormalComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float scale);
			bool setOpacityComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float opacity, Component::Texture::Channel channel);
			bool setAmbientOcclusionComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float intensity, Component::Texture::Channel channel);

			bool setHeightComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float scale, Component::Texture::Channel channel);
			bool setReflectionComponent (const std::shared_ptr< TextureResource::Abstract > & texture);
			bool setRefractionComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float ior);
			bool setAutoIlluminationComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float amount);
			bool setReflectivityMapComponent (const std::shared_ptr< TextureResource::Abstract > & texture);
			/** @brief The coat's roughness comes first, its factor second (the reverse of setClearCoatRoughnessComponent()). */
			bool setClearCoatComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float roughness, float factor, Component::Texture::Channel channel);
			bool setClearCoatRoughnessComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float factor, float roughness, Component::Texture::Channel channel);
			bool setClearCoatNormalComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float scale);
			bool setSubsurfaceThicknessComponent (const std::shared_ptr< TextureResource::Abstract > & texture);
			bool setSheenComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float roughness);
			bool setSheenRoughnessComponent (const std::shared_ptr< TextureResource::Abstract > & texture, const Color & sheenColor, float roughness, Component::Texture::Channel channel);
			bool setAnisotropyComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float strength, float rotation);
			/** @brief Transmission through the environment, factor 1, the map scaling it. */
			bool setTransmissionComponent (const std::shared_ptr< TextureResource::Abstract > & texture, const Color & attenuation, float distance, float thickness);
			bool setIridescenceComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float ior, float thicknessMinimum, float thicknessMaximum);
			/** @brief Reads the green channel (glTF's thickness map). */
			bool setVolumeThicknessComponent (const std::shared_ptr< TextureResource::Abstract > & texture);
			/** @brief Reads the green channel (glTF's iridescence thickness map). */
			bool setIridescenceThicknessComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float thicknessMinimum, float thicknessMaximum);
			/** @brief Reads the alpha channel (KHR_materials_specular). */
			bool setSpecularComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float factor);
			bool setSpecularColorComponent (const std::shared_ptr< TextureResource::Abstract > & texture, const Vector3 & color);
			bool setSpecularColorComponent (const std::shared_ptr< TextureResource::Abstract > & texture, const Color & color);

			/* Render targets as maps (before creation only; no colour-space check, no dependency). False when refused or the channel is taken. */

			bool setAlbedoComponentFromRenderTarget (const std::shared_ptr< Vulkan::TextureInterface > & texture, bool alpha);
			/** @brief Keeps the target's pre-exposure (1 for a texture that is no render target). */
			bool setReflectionComponentFromRenderTarget (const std::shared_ptr< Vulkan::TextureInterface > & texture);
			bool setRefractionComponentFromRenderTarget (const std::shared_ptr< Vulkan::TextureInterface > & texture, float ior);

			/* Value forms of texture channels (before creation only: false with a warning afterwards). */

			/** @brief Replaces any auto-illumination component by the uniform colour (1, 1, 1, 1) at that amount. */
			bool setAutoIlluminationComponent (float amount);
			bool setIridescenceComponent (float factor, float ior, float thicknessMinimum, float thicknessMaximum);
			bool setSpecularComponent (float factor, const Color & color);
			/** @brief The emissive strength (at least 0) reaching the GPU with the initial upload. */
			bool setEmissiveStrength (float strength);
			/** @brief Shore foam of that colour: band (at least 0.001), coverage (0..1), pattern scale (at least 0), roughness of foam (0..1). */
			bool enableShoreFoam (const Color & color, float band, float coverage, float scale, float roughness);
			/**
			 * @brief Draws the surface as a billboard of the atlas's views: its albedo (with alpha) and normal images become
			 * the two maps, the bounds (w, the radius, 1 when not positive) and the grid go to the uniform block, and the
			 * hashed alpha test is on. @return false when created (warning), without a created atlas (error), or when the
			 * albedo or normal channel is taken (nothing changes then).
			 */
			bool setImposterAtlas (const std::shared_ptr< ImposterAtlas > & atlas, const Vector4 & bounds);

			/* Property setters of the texture channels (any time; they clamp silently and schedule an upload once created). */

			/** @brief The parallax fade band: start at least 0, end at least the start. */
			void setParallaxFadeDistances (float start, float end);
			void setClearCoatNormalScale (float value);
			void setIBLIntensity (float value);
			void setIridescenceFactor (float value);
			void setIridescenceIOR (float value);
			void setIridescenceThicknessMin (float value);
			void setIridescenceThicknessMax (float value);
			void setDispersion (float value);
			void setSpecularColor (const Color & color);
			void setSpecularColor (const Vector3 & color);
			void setEmissiveStrengthValue (float value);

			/* Texture sources (before the load finishes; the importers' way): each declares its map with the value beside it,
			 * planned (GPU texture sets, packing) and read as a description by onLoadFinishing(). False, declaring nothing, for
			 * a non-finite value (silently), an empty name, a non-finite UV transform or a map already set (traced). */

			bool setAlbedoComponent (const TextureSource & source, bool enableAlpha);
			bool setOpacityComponent (const TextureSource & source, float amount);
			bool setNormalComponent (const TextureSource & source, float scale);
			bool setAmbientOcclusionComponent (const TextureSource & source, float amount);
			bool setRoughnessComponent (const TextureSource & source, float value);
			bool setMetalnessComponent (const TextureSource & source, float value);
			bool setHeightComponent (const TextureSource & source, float scale);
			bool setAutoIlluminationComponent (const TextureSource & source, float amount);

			/** @brief Declares one map key's source into the pending description; what the setters above return. */
			bool declareSource (const char * key, ComponentType type, const TextureSource & source, Json::Value component, bool enableAlpha);

			/** @brief The GPU texture set to look for instead of the material's name; an empty name is refused (traced). */
			bool setTextureSet (const std::string & name);

			/**
			 * @brief Replaces the texture maps of a description by the members of its GPU texture set ("TextureSet", else the
			 * material's name), unless checking finds one stale. @return true with the rewritten copy in output, false when
			 * nothing changed (no set, no container). Reads containers and settings only; the loading thread.
			 */
			bool planGPUTextures (const Json::Value & input, Json::Value & output, Resources::AbstractServiceProvider & serviceProvider) const;

			/**
			 * @brief Packs the single-channel maps sampled alike into the packer's textures, each map then reading its channel.
			 * @return true with the rewritten copy in output, false when nothing was packed (packing off, no container).
			 */
			bool planPackedTextures (const Json::Value & input, Json::Value & output, Resources::AbstractServiceProvider & serviceProvider) const;

			/** @brief The declared sources, planned and read as components, each linked as a dependency; false (traced) at the first that fails. */
			bool onLoadFinishing () override;

			/** @brief The sources declared so far and not yet resolved. */
			[[nodiscard]]
			const Json::Value & sourcesDescription () const noexcept { return m_sourcesDescription; }

			/** @brief The albedo colour, unclamped; any time. */
			void setAlbedoColor (const Color & color);

			/** @brief The specular factor (at least 0); any time. */
			void setSpecularFactor (float value);

			/** @brief Blends with that mode (None included); refused with a warning once created. */
			void enableBlending (BlendingMode mode) override;

			/** @brief The mode while BlendingEnabled is set, else None. */
			[[nodiscard]]
			BlendingMode blendingMode () const noexcept override;

			/* UV transforms (before creation only). */

			bool setComponentUVWTransform (ComponentType type, const Vector2 & scale, const Vector2 & offset, float rotation);
			bool setComponentUVWChannel (ComponentType type, uint32_t set);
			bool usePrimaryTextureCoordinatesOnly ();

			/* Material queries. */

			[[nodiscard]] bool isComplex () const noexcept override;
			[[nodiscard]] bool requiresGrabPass () const noexcept override { return m_transmissionFromGrabPass; }
			[[nodiscard]] bool useEnvironmentCubemap () const noexcept override { return m_reflectionFromEnvironment || m_refractionFromEnvironment || m_transmissionFromEnvironment; }
			[[nodiscard]] bool samplesTexture (const Vulkan::TextureInterface * texture) const noexcept override;
			/** @brief The end of the parallax hand-over band with a height map (0 without one, or for an empty band). */
			[[nodiscard]] float meshShadingReliefReach () const noexcept override;
			[[nodiscard]] bool reflectionFromTexture () const noexcept { return m_reflectionFromTexture; }
			[[nodiscard]] bool reflectionFromRenderTarget () const noexcept { return m_reflectionFromRenderTarget; }
			[[nodiscard]] bool refractionFromRenderTarget () const noexcept { return m_refractionFromRenderTarget; }
			/** @brief The atlas of an imposter material; null otherwise. */
			[[nodiscard]] const std::shared_ptr< ImposterAtlas > & imposterAtlas () const noexcept { return m_imposterAtlas; }
			[[nodiscard]] float reflectionPreExposure () const noexcept { return m_reflectionPreExposure; }
			[[nodiscard]] float refractionPreExposure () const noexcept { return m_refractionPreExposure; }
			[[nodiscard]] bool isLightFace () const;
			[[nodiscard]] uint32_t frameCount () const noexcept override;
			[[nodiscard]] uint32_t duration () const noexcept override;
			[[nodiscard]] uint32_t frameIndexAt (uint32_t sceneTime) const noexcept override;
			[[nodiscard]] std::vector< TextureUsage > textureUsages () const;
			[[nodiscard]] const Physics::SurfacePhysicalProperties & surfacePhysicalProperties () const noexcept override { return m_surfacePhysicalProperties; }
			[[nodiscard]] Physics::SurfacePhysicalProperties & surfacePhysicalProperties () noexcept override { return m_surfacePhysicalProperties; }

			void exportRTMaterialData (GPURTMaterialData & record) const noexcept override;
			void collectRTTextures (std::vector< RTTextureSlot > & slots) const override;

			/* Code generation. Every operation only reads the material and writes into the stage or light generator it is
			 * given, on the thread that generates the program. Messages go under "MaterialStandardResource". */

			/** @brief The albedo multiplied by the vertex colour, declared by the fragment stage. */
			static constexpr auto SurfaceAlbedoFinal{"SurfaceAlbedoFinal"};

			/**
			 * @brief Tells the light generator which expression carries each surface quantity, layer by layer. False (an
			 * error) when the material is not created. Without the bindless textures table (the light generator's
			 * bindlessTexturesTable()) the environment reflection and refraction and the transmission are left out,
			 * traced once per material: only the bindless code writes them.
			 */
			bool setupLightGenerator (Tessaline::LightGenerator & lightGenerator) const override;

			/**
			 * @brief The vertex-stage share: imposter billboard, hashed-alpha rest position, texture coordinates, vertex
			 * colour, model scale of the transmission and the environment directions. False (an error) when the material
			 * is not created, or when it needs texture coordinates or vertex colours and the generator has no geometry.
			 */
			bool generateVertexShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const override;
			/**
			 * @brief The fragment-stage share: the material block, then as preparation lines the parallax, the shared fetches
			 * and every channel's surface variable in their fixed order, the cut-outs and, with the bindless textures table,
			 * the environment reflection, refraction and transmission (the grab pass under the scene generator). False (an
			 * error naming the section) at the first refused declaration, or when the material is not created.
			 */
			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::LightGenerator & lightGenerator, Tessaline::FragmentShader & fragmentShader) const override;

			/** @brief The surface colour: the albedo, with the opacity as alpha when the material blends an opacity. */
			[[nodiscard]] std::string fragmentColor () const override;

			/** @brief The structural and the current-value tests of deferred lighting; false before the first set-up. */
			[[nodiscard]] bool deferredLightingEligible () const noexcept override;

			/** @brief No layer that the deferred path cannot light (blending, transmission, clear coat, sheen, ...). */
			[[nodiscard]] bool deferredLightingStructure () const;

			/** @brief The neutral index of refraction 1.5 and specular values 1 (exact). */
			[[nodiscard]] bool deferredLightingParameters () const;

			/** @brief A transmission component, or a transmission factor above 0. */
			[[nodiscard]] bool declaresTransmission () const;

			/** @brief The volume thickness in model units (GLSL float). */
			[[nodiscard]] std::string volumeThicknessExpression () const;

			/** @brief The volume thickness scaled by the mean model scale (GLSL float). */
			[[nodiscard]] std::string volumeThicknessWorldExpression () const;

			/* Surface expressions: plain GLSL texts the generated stages splice in. */

			/** @brief The surface albedo (vec4): the vertex-coloured albedo, the albedo component, else the uniform colour. */
			[[nodiscard]] std::string albedoExpression () const;
			[[nodiscard]] std::string roughnessInputExpression () const;
			[[nodiscard]] std::string transmissionFactorExpression () const;
			/** @brief The factor of the emission with an auto-illumination component; empty (no factor) otherwise. */
			[[nodiscard]] std::string emissionMultiplier () const override;
			[[nodiscard]] std::string lightFaceExpression () const override;

			/** @brief The texture component whose alpha is the surface's: an opacity texture, else an albedo texture; null otherwise. */
			[[nodiscard]] const Component::Texture * alphaSourceTextureComponent () const noexcept;

			/** @brief Vertex colours multiply the albedo. Before creation only (a warning afterwards). */
			void enableVertexColor ();

			/** @brief The material is not lit. Before creation only (a warning afterwards). */
			void enableUnlit ();

			/** @brief Promotes a blended binary-coverage surface to a cut-out, once, just before creation. */
			void onBeforeCreation () override;

			/** @brief Blending in Normal mode over a texture whose alpha is only 0 and 1 becomes an alpha test at 0.5 (traced). */
			void promoteBinaryCoverageToCutout ();

			/** @brief An alpha source, alpha-tested or blended in Normal mode. */
			[[nodiscard]] bool requiresAlphaTestedShadows () const noexcept override;

			/** @brief The texture coordinates (and the rest position when hashed) of the shadow alpha test. False, traced, when refused. */
			bool generateShadowVertexCode (const Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const override;

			/** @brief The material block, the alpha source sampler, its fetch and the cut-out line. False, traced, when refused. */
			bool generateShadowAlphaTestCode (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			/**
			 * @brief The line that discards a fragment whose alpha expression is below the threshold (uniform, or hashed on
			 * the model-space rest position, declaring its two functions in the shader). Empty when a declaration fails.
			 */
			[[nodiscard]] std::string alphaCutoutStatement (Tessaline::AbstractShader & shader, const std::string & alphaExpression) const;

			/* Texture reads, shared by the vertex, mesh and fragment stages. */

			/**
			 * @brief The relief depth of mesh shading: three statements declaring the depth variable from the height map,
			 * faded out over the parallax hand-over band. False, writing nothing, without a height texture or when a
			 * declaration is refused (the caller then writes a zero depth).
			 */
			bool generateSurfaceDisplacementCode (const Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & stage, const std::string & uv, const std::string & uvStep,
				const std::string & metresPerUV, const std::string & distance, const std::string & depth, std::string & output) const override;

			/**
			 * @brief The parallax occlusion mapping of the height map: one preparation instruction declaring "pomTexCoords",
			 * the base of every later 2D texture read, shifted by a linear march and a bisection when the relief is in
			 * reach. With mesh shading, the parallax takes over only beyond the hand-over band. Always true.
			 */
			bool generateParallaxFragmentCode (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentStage, const Component::Texture & height) const;

			/** @brief Which foam sources a program draws: the water-depth band of the grab-pass transmission, the whitecaps of an ocean. */
			struct ShoreFoamSources
			{
				bool waterDepthBand{false};
				bool whitecaps{false};
			};

			/**
			 * @brief The foam sources of the program the generator builds: the band where the grab-pass transmission writes
			 * the scene and water depths (depth-based opacity, grab pass, bindless textures, scene rendering), the whitecaps
			 * on an ocean surface (a level-0 geometry with EnableHeightfieldSurface and EnableOceanSurface).
			 */
			[[nodiscard]]
			ShoreFoamSources shoreFoamSources (const Tessaline::Generator::Abstract & generator) const noexcept;

			/**
			 * @brief The end of the fragment stage of a material with ShoreFoam: the pattern functions ("sfHash",
			 * "sfValueNoise", "sfFoamPattern") when a source is on, "SurfaceShoreFoam", "SurfaceFoamCoverage", and the
			 * foamed quantities "SurfaceAlbedoFoamed", "SurfaceRoughnessFoamed" and "SurfaceTransmissionFoamed" the light
			 * generator reads in place of the plain ones (equal to them without a source). False when the stage refuses
			 * a function. The thread that builds the program.
			 */
			bool generateShoreFoamFragmentShader (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentStage) const;

			/** @brief The coordinates a component is sampled with: the base (its own set when empty) scaled, rotated and offset by its slot. */
			[[nodiscard]] std::string transformedTexCoords (ComponentType type, const Component::Texture * component, const std::string & base) const;

			/** @brief The untransformed coordinate variable of a component. */
			[[nodiscard]] std::string textCoords (const Component::Texture * component) const;

			/** @brief The texel of a component (vec4): the shared fetch of a packed texture, else its own texture() call. */
			[[nodiscard]] std::string texelExpression (ComponentType type, const Component::Texture * component) const;

			/** @brief Whether the packed texture at that binding is fetched once for at least two channels (the height map not counted). */
			[[nodiscard]] bool sharesFetch (uint32_t binding) const;

			/** @brief Declares the samplers and the one fetch of each shared texture. False when the stage refuses a sampler. */
			bool declareSharedFetches (Tessaline::FragmentShader & fragmentStage, uint32_t materialSet) const;

			/** @brief The view ray and the facing normal of the environment reads ("reflectionI", "reflectionNormal"). */
			void declareEnvironmentFrame (Tessaline::FragmentShader & fragmentStage) const;

			/** @brief What writes one texture component's fragment lines, its sampler declared: false when a declaration is refused. */
			using FragmentEmitter = std::function< bool (Tessaline::FragmentShader &, const Component::Texture &) >;

			/**
			 * @brief Declares the sampler of a channel's texture component and runs its emitter. True, doing nothing, for a
			 * channel without a component or given as a value; false when the sampler is refused or the emitter fails.
			 */
			bool generateTextureComponentFragmentShader (ComponentType type, const FragmentEmitter & emitter, Tessaline::FragmentShader & fragmentShader, uint32_t materialSet) const;

			/* The environment read through the bindless table (its set and the view block declared in the stage); false
			 * when a declaration is refused (traced for the sampler arrays). */

			/** @brief "SurfaceReflectionColor" from the view's prefiltered cube, the mip level following the roughness. */
			bool generateBindlessReflectionFragmentShader (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const;

			/** @brief "SurfaceRefractionColor" from the view's environment cube; three rays with a dispersion above 0. */
			bool generateBindlessRefractionFragmentShader (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const;

			/** @brief "SurfaceTransmissionColor" along the unbent view ray, from the prefiltered cube. */
			bool generateBindlessTransmissionFragmentShader (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const;

			/**
			 * @brief "SurfaceTransmissionColor" from the grab pass, offset by the refracted ray's exit point (none into a
			 * cubemap target), blurred by roughness, with dispersion; then the water column with depth-based opacity.
			 */
			bool generateGrabPassTransmissionFragmentShader (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const;

			/** @brief While set, the primary coordinates of 2D maps are the parallax-displaced "pomTexCoords". */
			void setParallaxActive (bool state) const noexcept { m_parallaxActive = state; }

			/* GPU side. */

			[[nodiscard]]
			Tessaline::Declaration::UniformBlock getUniformBlock (uint32_t set, uint32_t binding) const override;

			/**
			 * @brief Creates the textures in channel order (one binding per distinct texture), the element in the shared
			 * buffer of the kind, the layout and one set per frame region, fills the UV tables and uploads every region.
			 * A loading thread; false (traced, silently when stopping) on failure.
			 */
			bool create (Renderer & renderer, const std::stop_token & stopToken) override;

			/** @brief Back to the constructed state: no GPU object, no component, flag word 0, neutral block. */
			void destroy () override;

			/** @brief Writes the block into the frame's region when stale; a failed write stays stale and asks again. Rendering thread. */
			bool updateVideoMemory (uint32_t frameIndex) override;

			/** @brief updateVideoMemory() through the flush's batch. Rendering thread. */
			BatchedUpload updateVideoMemoryInBatch (SharedUniformWriteBatch & batch) override;

			/** @brief Marks the frame's region stale again and asks for a flush when none is pending. Rendering thread. */
			void onBatchedUploadLost (uint32_t frameIndex) override;

			void
			prefetchBatchedUpload () const noexcept override
			{
				__builtin_prefetch(&m_uniformElement.dirtyRegions());
				m_properties.prefetch();
			}

			/** @brief "MaterialStandardResource" + N + "Textures" for N distinct textures, else + "Simple". */
			[[nodiscard]]
			std::string getSharedUniformBufferIdentifier () const override;

			bool createElementInSharedBuffer (Renderer & renderer, const std::string & identifier) override;
			bool createDescriptorSetLayout (Vulkan::LayoutManager & layoutManager, const std::string & identifier) override;
			bool createDescriptorSet (Renderer & renderer, const Vulkan::UniformBufferObject & uniformBufferObject) override;

			[[nodiscard]] std::shared_ptr< Vulkan::DescriptorSetLayout > descriptorSetLayout () const noexcept override { return m_descriptorSetLayout; }
			[[nodiscard]] uint32_t UBOIndex () const noexcept override { return m_uniformElement.index(); }
			[[nodiscard]] uint32_t UBOAlignment () const noexcept override { return m_uniformElement.alignment(); }
			[[nodiscard]] uint32_t UBOOffset () const noexcept override { return m_uniformElement.offset(); }
			[[nodiscard]] const Vulkan::DescriptorSet * descriptorSet (uint32_t frameIndex) const noexcept override { return m_uniformElement.descriptorSet(frameIndex); }

			/** @brief The number of distinct textures the components sample. */
			[[nodiscard]]
			size_t distinctTextureCount () const;

			/** @brief The regions still to upload, one bit each. */
			[[nodiscard]]
			uint32_t dirtyRegions () const noexcept { return m_uniformElement.dirtyRegions().mask(); }

			/** @brief The shared buffer of the material's kind; null before creation. */
			[[nodiscard]]
			const std::shared_ptr< SharedUniformBuffer > & sharedUniformBuffer () const noexcept { return m_uniformElement.buffer(); }

			/** @brief Adds a component unless its channel already has one (then false, the new one dropped). */
			bool addComponent (ComponentType type, std::unique_ptr< Component::Interface > component);

		private:

			struct TextureBinding
			{
				Component::Texture * texture{nullptr};
				bool meshStages{false};
			};

			/**
			 * @brief Adds a texture component under a free channel, checks its colour space on checkChannel, links its texture
			 * as a dependency and raises the texture bits. A refused link removes the component again.
			 */
			bool addTextureComponent (ComponentType type, std::unique_ptr< Component::Texture > component, Component::Texture::Channel checkChannel, const char * word);

			/** @brief A texture component of a channel (its sampler and variable) over a texture resource, reading that channel. */
			[[nodiscard]]
			static std::unique_ptr< Component::Texture > channelTexture (ComponentType type, const std::shared_ptr< TextureResource::Abstract > & texture, Component::Texture::Channel sourceChannel = Component::Texture::Channel::Red);

			/** @brief Adds a render target's component under a free channel and raises the texture bits; refused once created (a warning). */
			bool addRenderTargetComponent (ComponentType type, const std::shared_ptr< Vulkan::TextureInterface > & texture, const char * word);

			/* The reading of a JSON description, layer by layer (false fails the load). */
			bool parseComponents (const Json::Value & description);
			bool parseAlbedo (const Json::Value & description);
			bool parseRoughness (const Json::Value & description);
			bool parseLayer (const Json::Value & description, const char * key, ComponentType type, const char * word);
			bool parseSpecular (const Json::Value & description);
			bool parseTextureMaps (const Json::Value & description);
			void parseScalars (const Json::Value & description);
			bool linkTextureDependencies ();

			/** @brief declareSource() with one number beside the map; false without a message when the number is not finite. */
			bool declareValuedSource (const char * key, ComponentType type, const TextureSource & source, const char * valueKey, float value);

			/** @brief The sampler uniform and the surface variable of a channel's texture. */
			[[nodiscard]]
			static std::pair< const char *, const char * > channelNames (ComponentType type) noexcept;

			/** @brief A texture component from the "Data" of a component; null (traced by the component) when its texture is not found. */
			[[nodiscard]]
			std::unique_ptr< Component::Texture > textureFromDescription (ComponentType type, const Json::Value & data, FillingType fillingType, Component::Texture::Channel channel = Component::Texture::Channel::Red, bool normalMap = false);

			/** @brief Inserts a texture component read from a description and raises the texture bits; false when the channel is taken or the texture is missing. */
			bool insertDescribedTexture (ComponentType type, std::unique_ptr< Component::Texture > component);

			/** @brief Writes floats under the lock, then marks the regions dirty. */
			void writeProperties (size_t index, std::initializer_list< float > values);

			/** @brief Runs edit on a copy of the block under the setters' lock, then publishes the copy (no dirty marking). */
			template< typename edit_t >
			void
			editProperties (edit_t && edit)
			{
				const std::lock_guard< std::mutex > lock{m_propertiesMutex};
				Properties properties;

				m_properties.read(properties.data());
				edit(properties);
				m_properties.publish(properties.data());
			}

			/**
			 * @brief Copies the published block into destination, without the lock while no setter runs; after a few
			 * copies spoilt by setters, under the lock. Any thread.
			 */
			void copyPublishedProperties (void * destination) const noexcept;

			/** @brief Writes a colour under the lock, then marks the regions dirty. */
			void writeColor (size_t index, const Color & color);

			/** @brief Whether a description-level change is refused (created), with the warning naming the change. */
			[[nodiscard]]
			bool refusedOnceCreated (const char * change) const;

			/** @brief Applies a description-level change before creation (true); refused once created (false, the warning naming it). */
			template< typename apply_t >
			bool
			changeBeforeCreation (const char * change, apply_t && apply)
			{
				if ( this->refusedOnceCreated(change) )
				{
					return false;
				}

				apply();

				return true;
			}

			bool createTextureComponents (Renderer & renderer, const std::stop_token & stopToken);
			bool createTextureComponent (Renderer & renderer, ComponentType type, Component::Texture & component, uint32_t & nextBinding, const std::stop_token & stopToken);
			void syncComponentUVWTransforms ();
			bool writeEveryRegion ();
			void markVideoMemoryDirty ();

			/** @brief The first texture with frames, when AnimatedTextures is set; null otherwise. */
			[[nodiscard]]
			const Vulkan::TextureInterface * firstAnimatedTexture () const noexcept;

			/* The steps of the vertex-stage share, in their order (false, traced, stops the generation). */
			bool generateImposterVertexCode (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const;
			bool generateHashedAlphaVertexCode (Tessaline::AbstractVertexStage & vertexStage) const;
			bool generateTextureCoordinatesVertexCode (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage, const Geometry::Interface * geometry) const;
			bool checkPrimaryTextureCoordinates (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage, const Geometry::Interface * geometryOrNull) const;
			bool checkSecondaryTextureCoordinates (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage, const Geometry::Interface * geometryOrNull) const;
			bool generateVertexColorVertexCode (Tessaline::AbstractVertexStage & vertexStage, const Geometry::Interface * geometry) const;
			bool generateTransmissionVertexCode (Tessaline::AbstractVertexStage & vertexStage) const;
			void generateEnvironmentVertexCode (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const;
			void generateParallaxVertexCode (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const;
			void declareCameraWorldPosition (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const;

			/** @brief The GLSL swizzle letter of an image channel; anything past alpha reads red. */
			[[nodiscard]]
			static const char * channelLetter (Component::Texture::Channel channel) noexcept;

			/* The fragment-stage sections and channel emitters (lines added as preparation instructions). */
			bool emitPlainComponent (ComponentType type, Tessaline::FragmentShader & fragmentShader, const Component::Texture & component) const;
			bool emitOpacity (Tessaline::FragmentShader & fragmentShader, const Component::Texture & component) const;
			bool emitAlbedo (Tessaline::FragmentShader & fragmentShader, const Component::Texture & component) const;
			bool emitNormal (Tessaline::FragmentShader & fragmentShader, const Component::Texture & component) const;
			void emitNormalDecode (ComponentType type, Tessaline::FragmentShader & fragmentShader, const Component::Texture & component, const char * scale) const;
			bool emitAnisotropy (Tessaline::FragmentShader & fragmentShader, const Component::Texture & component) const;
			bool emitReflection (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader, const Component::Texture & component) const;
			bool emitRefraction (const Tessaline::Generator::Abstract & generator, bool frameDeclared, Tessaline::FragmentShader & fragmentShader, const Component::Texture & component) const;
			bool generateTransmissionSection (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const;
			/** @brief The grab-pass read of the scene-rendering form: one instruction, one ray or three with dispersion (null offsets into a cubemap). */
			void generateGrabPassRefraction (Tessaline::FragmentShader & fragmentShader, const std::string & grab, const std::string & screenUV, const std::string & blurLod, bool cubemap) const;
			bool generateWaterColumnFragmentShader (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const;
			bool generateClearCoatReflectionFragmentShader (const Tessaline::Generator::Abstract & generator, Tessaline::LightGenerator & lightGenerator, Tessaline::FragmentShader & fragmentShader) const;

			/** @brief The preamble of the bindless environment reads: the non-uniform indexing, the view block and the cube array (its refusal traced). */
			bool declareBindlessCubes (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader, const char * refusal) const;

			/** @brief Whether an earlier environment section of the fragment stage declared the reflection frame (for a refraction or a transmission). */
			[[nodiscard]] bool environmentFrameDeclaredBefore (ComponentType layer) const noexcept;

			/* The layers of the light generator set-up. */
			void setupLightingLayers (Tessaline::LightGenerator & lightGenerator, bool bindless) const;
			void setupExtensionLayers (Tessaline::LightGenerator & lightGenerator, bool bindless) const;

			/** @brief The texture component of a channel; null when absent or not a texture. */
			[[nodiscard]]
			Component::Texture * textureComponent (ComponentType type) const noexcept;

			Physics::SurfacePhysicalProperties m_surfacePhysicalProperties;
			std::unordered_map< ComponentType, std::unique_ptr< Component::Interface > > m_components;
			Json::Value m_sourcesDescription{Json::objectValue};
			Base::StaticVector< TextureBinding, MaxTextureBindings > m_textureBindings;
			BlendingMode m_blendingMode{BlendingMode::None};
			/* The block: replaced by the setters one at a time under the mutex, read by the rendering thread's flush without it. */
			mutable std::mutex m_propertiesMutex;
			Base::SequencedBlock< sizeof(Properties) > m_properties;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_descriptorSetLayout;
			std::shared_ptr< ImposterAtlas > m_imposterAtlas;
			Renderer * m_renderer{nullptr};
			SharedUniformElement m_uniformElement;
			float m_reflectionPreExposure{1.0F};
			float m_refractionPreExposure{1.0F};
			bool m_roughnessMapIsGlossiness{false};
			bool m_reflectionFromTexture{false};
			bool m_reflectionFromRenderTarget{false};
			bool m_refractionFromRenderTarget{false};
			bool m_reflectionFromEnvironment{false};
			bool m_refractionFromEnvironment{false};
			bool m_transmissionFromEnvironment{false};
			bool m_transmissionFromGrabPass{false};
			bool m_depthBasedOpacity{false};
			bool m_hasHeightMap{false};
			bool m_parallaxIterationsSet{false};
			mutable bool m_parallaxActive{false};
			mutable bool m_deferredLightingDeclared{false};
			/** @brief The missing environment layers were traced once for this material. */
			mutable std::once_flag m_environmentLayersTraced;
	};
}
