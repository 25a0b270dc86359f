/*
 * Holds a material's surface parameters as one flat block of 148 floats plus a map of components
 * per channel, and answers the renderer's questions from these two. Float setters edit a copy of
 * the block under a mutex and publish it whole; readers either copy it without the lock or take a
 * snapshot under it. The uniform block declaration walks a member table that must describe the
 * same layout as the float indices. The ray tracing exports read a snapshot for numbers and the
 * component map for textures. Components must be added before creation, since the map has no lock
 * of its own.
 */
#include "StandardResource.hpp"

#include <algorithm>
#include <cstring>

#include "Tessaline/Names.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/TextureInterface.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Graphics/SharedUniformBuffer.hpp"

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Tessaline::Declaration::VariableType;

		/** @brief One member of "PBRMaterial", in declaration order, with its float index in the property block. */
		struct UniformMember
		{
			VariableType type;
			const char * name;
			// Zero declares a plain member; any other value declares an array of that many
			// elements.
			uint32_t arraySize;
		};

		// The order here is the memory layout, so it must stay in step with the Property indices.
		// Scalars come in groups of four or eight, which leaves no std140 padding before the next
		// Vec4. For example "uvwTransform" starts at float 56 and its 4 Vec4 take 16 floats, so
		// "uvwRotation" starts at 72, the value of UVWRotation. A member inserted or moved here
		// alone would make the shader read its neighbours' values.
		constexpr std::array< UniformMember, 49 > UniformMembers{{
			{VariableType::Vec4, "albedoColor", 0},
			{VariableType::Float, "roughness", 0}, {VariableType::Float, "metalness", 0}, {VariableType::Float, "normalScale", 0},
			{VariableType::Float, "specularFactor", 0}, {VariableType::Float, "refractionIOR", 0}, {VariableType::Float, "iblIntensity", 0},
			{VariableType::Float, "autoIlluminationAmount", 0}, {VariableType::Float, "aoIntensity", 0},
			{VariableType::Vec4, "autoIlluminationColor", 0},
			{VariableType::Float, "clearCoatFactor", 0}, {VariableType::Float, "clearCoatRoughness", 0},
			{VariableType::Float, "subsurfaceIntensity", 0}, {VariableType::Float, "subsurfaceRadius", 0},
			{VariableType::Vec4, "subsurfaceColor", 0}, {VariableType::Vec4, "sheenColor", 0},
			{VariableType::Float, "sheenRoughness", 0}, {VariableType::Float, "anisotropy", 0}, {VariableType::Float, "anisotropyRotation", 0},
			{VariableType::Float, "transmissionFactor", 0},
			{VariableType::Vec4, "attenuationColor", 0},
			{VariableType::Float, "attenuationDistance", 0}, {VariableType::Float, "thicknessFactor", 0}, {VariableType::Float, "heightScale", 0},
			{VariableType::Float, "iridescenceFactor", 0}, {VariableType::Float, "iridescenceIOR", 0},
			{VariableType::Float, "iridescenceThicknessMin", 0}, {VariableType::Float, "iridescenceThicknessMax", 0}, {VariableType::Float, "dispersion", 0},
			{VariableType::Vec4, "specularColorFactor", 0},
			{VariableType::Float, "emissiveStrength", 0}, {VariableType::Float, "clearCoatNormalScale", 0}, {VariableType::Float, "opacity", 0},
			{VariableType::Float, "alphaThreshold", 0}, {VariableType::Float, "reflectionAmount", 0}, {VariableType::Float, "refractionAmount", 0},
			{VariableType::Float, "fogResponse", 0}, {VariableType::Float, "dofMask", 0},
			{VariableType::Vec4, "uvwTransform", 4}, {VariableType::Vec4, "uvwRotation", 4}, {VariableType::Vec4, "uvwIndex", 7},
			{VariableType::Vec4, "parallaxParameters", 0}, {VariableType::Vec4, "parallaxHandover", 0}, {VariableType::Vec4, "imposterBounds", 0},
			{VariableType::Vec4, "imposterGrid", 0}, {VariableType::Vec4, "shoreFoamColor", 0}, {VariableType::Vec4, "shoreFoamParameters", 0},
			{VariableType::Vec4, "lightFaceParameters", 0}, {VariableType::Vec4, "aoResponseParameters", 0}
		}};

		// Fills the block in runs: each put() starts at a named index and may continue over the
		// members that follow it.
		StandardResource::Properties
		buildNeutralProperties () noexcept
		{
			using P = StandardResource;

			// The braces zero every float, so members not written below stay 0, among them the
			// whole "uvwIndex" table, which sends each channel to transform slot 0.
			StandardResource::Properties block{};
			// Nothing checks the length of a run: one value too many overwrites the next member,
			// or runs past the array at its end.
			const auto put = [&block] (size_t index, std::initializer_list< float > values) {
				std::ranges::copy(values, block.begin() + static_cast< std::ptrdiff_t >(index));
			};

			put(P::AlbedoColor, {1.0F, 1.0F, 1.0F, 1.0F});
			// Eight values for floats 4 to 11: roughness 0.5, metalness 0, normal scale 1,
			// specular factor 1, refraction index 1.5, IBL intensity 1, auto-illumination amount 0
			// and AO intensity 1.
			put(P::Roughness, {0.5F, 0.0F, 1.0F, 1.0F, 1.5F, 1.0F, 0.0F, 1.0F});
			put(P::AutoIlluminationColor, {0.0F, 0.0F, 0.0F, 1.0F});
			put(P::ClearCoatFactor, {0.0F, 0.0F, 0.0F, 1.0F});
			put(P::SubsurfaceColor, {1.0F, 0.2F, 0.1F, 1.0F});
			put(P::SheenColor, {0.0F, 0.0F, 0.0F, 1.0F});
			put(P::SheenRoughness, {0.5F, 0.0F, 0.0F, 0.0F});
			put(P::AttenuationColor, {1.0F, 1.0F, 1.0F, 1.0F});
			// Floats 36 to 43, from the attenuation distance to the dispersion; the 0.02 is the
			// height scale and 100 to 400 the iridescence thickness range.
			put(P::AttenuationDistance, {1.0F, 1.0F, 0.02F, 0.0F, 1.3F, 100.0F, 400.0F, 0.0F});
			put(P::SpecularColorFactor, {1.0F, 1.0F, 1.0F, 1.0F});
			put(P::EmissiveStrength, {1.0F, 1.0F, 1.0F, 0.5F, 1.0F, 1.0F, 1.0F, 1.0F});

			// Gives all four slots the identity: scale 1 and offset 0, then a rotation stored as
			// (1, 0). Slot 2, for instance, writes its transform at 56 + 8 = 64 and its rotation
			// at 72 + 8 = 80.
			for ( size_t slot = 0; slot < 4; ++slot )
			{
				put(P::UVWTransform + slot * 4, {1.0F, 1.0F, 0.0F, 0.0F});
				put(P::UVWRotation + slot * 4, {1.0F, 0.0F, 0.0F, 0.0F});
			}

			put(P::ParallaxParameters, {0.0F, 8.0F, 18.0F, 0.0F});
			put(P::ImposterBounds, {0.0F, 0.0F, 0.0F, 1.0F});
			put(P::ImposterGrid, {2.0F, 0.5F, 0.0F, 0.0F});
			put(P::ShoreFoamColor, {1.0F, 1.0F, 1.0F, 1.0F});
			put(P::ShoreFoamParameters, {1.5F, 1.0F, 0.9F, 0.0F});
			put(P::AOResponseParameters, {1.0F, 0.0F, 0.0F, 0.0F});

			return block;
		}
	}

	// These three colours repeat the values of the neutral block, so a change here needs the same
	// change in buildNeutralProperties().
	const StandardResource::Color StandardResource::DefaultAlbedoColor{1.0F, 1.0F, 1.0F, 1.0F};
	const StandardResource::Color StandardResource::DefaultSubsurfaceColor{1.0F, 0.2F, 0.1F, 1.0F};
	const StandardResource::Color StandardResource::DefaultAttenuationColor{1.0F, 1.0F, 1.0F, 1.0F};

	StandardResource::StandardResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: Interface{serviceProvider, std::move(name), flags}
	{
		// Publishes a full block at once, so that a read before any setter finds neutral values.
		m_properties.publish(neutralMaterialProperties().data());
	}

	StandardResource::~StandardResource ()
	{
		// Runs while the members still exist. The class is final, so this call cannot miss an
		// override further down.
		this->destroy();
	}

	const StandardResource::Properties &
	StandardResource::neutralMaterialProperties () noexcept
	{
		// The language makes this first initialisation thread-safe, and the reference stays valid
		// until the program ends.
		static const Properties neutral{buildNeutralProperties()};

		return neutral;
	}

	bool
	StandardResource::load ()
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		this->setAlbedoComponent(DefaultAlbedoColor);
		this->setRoughnessComponent(0.5F);
		this->setMetalnessComponent(0.0F);

		return this->setLoadSuccess(true);
	}

	float
	StandardResource::property (size_t index) const
	{
		// Copies all 148 floats to return one. Code that needs several values that belong together
		// should take one snapshot, as a setter may run between two calls.
		return this->propertiesSnapshot()[index];
	}

	void
	StandardResource::setProperty (size_t index, float value)
	{
		// Reading, changing and publishing happen under one lock, so two threads writing different
		// floats do not lose each other's value.
		this->editProperties([index, value] (Properties & properties) {
			properties[index] = value;
		});
	}

	// The destination must have room for the whole block, 148 * 4 = 592 bytes.
	void
	StandardResource::copyPublishedProperties (void * destination) const noexcept
	{
		/* A setter holds the odd sequence for a few dozen stores: a few tries nearly always get a whole block. */
		constexpr int LockFreeAttempts{8};

		for ( int attempt = 0; attempt < LockFreeAttempts; ++attempt )
		{
			if ( m_properties.tryCopyTo(destination) )
			{
				return;
			}
		}

		/* Setters kept spoiling the copies (or one was descheduled mid-write): wait for them at their lock. */
		const std::lock_guard< std::mutex > lock{m_propertiesMutex};

		// editProperties() publishes under this same mutex, so no such edit can disturb this copy.
		m_properties.read(destination);
	}

	StandardResource::Properties
	StandardResource::propertiesSnapshot () const
	{
		Properties properties;

		const std::lock_guard< std::mutex > lock{m_propertiesMutex};

		m_properties.read(properties.data());

		return properties;
	}

	Tessaline::Declaration::UniformBlock
	StandardResource::getUniformBlock (uint32_t set, uint32_t binding) const
	{
		Tessaline::Declaration::UniformBlock block{set, binding, Tessaline::Declaration::MemoryLayout::Std140, "PBRMaterial", "ubMaterial"};

		for ( const auto & member : UniformMembers )
		{
			if ( member.arraySize == 0 )
			{
				block.addMember(member.type, member.name);
			}
			else
			{
				block.addArrayMember(member.type, member.name, member.arraySize);
			}
		}

		return block;
	}

	const Component::Interface *
	StandardResource::component (ComponentType type) const noexcept
	{
		// The map keeps ownership; the returned pointer is valid only while the component stays in
		// it.
		const auto found = m_components.find(type);

		return found != m_components.end() ? found->second.get() : nullptr;
	}

	Component::Texture *
	StandardResource::textureComponent (ComponentType type) const noexcept
	{
		const auto found = m_components.find(type);

		// The kind is tested before the cast below, which has no check of its own. A channel given
		// as a plain value therefore yields null, like an absent one.
		if ( found == m_components.end() || found->second->type() != Component::Kind::Texture )
		{
			return nullptr;
		}

		return static_cast< Component::Texture * >(found->second.get());
	}

	bool
	StandardResource::addComponent (ComponentType type, std::unique_ptr< Component::Interface > component)
	{
		// Null is refused because the lookups dereference entries without testing them. An
		// occupied channel keeps its first component.
		return component != nullptr && m_components.try_emplace(type, std::move(component)).second;
	}

	// True means that the caller must stop, which is the reverse of what the setters return.
	bool
	StandardResource::refusedOnceCreated (const char * change) const
	{
		if ( !this->isFlagEnabled(IsCreated) )
		{
			return false;
		}

		TraceWarning{ClassId} << "The resource '" << this->name() << "' is created ! Unable to " << change << ".";

		return true;
	}

	bool
	StandardResource::isComplex () const noexcept
	{
		return m_components.contains(ComponentType::Reflection) || m_components.contains(ComponentType::Refraction) ||
			m_reflectionFromEnvironment || m_refractionFromEnvironment || m_transmissionFromEnvironment || m_transmissionFromGrabPass || m_hasHeightMap;
	}

	bool
	StandardResource::samplesTexture (const Vulkan::TextureInterface * texture) const noexcept
	{
		// The null test matters: a component can have no texture yet, and would otherwise match a
		// null argument.
		return texture != nullptr && std::ranges::any_of(m_components, [texture] (const auto & entry) { return entry.second->texture().get() == texture; });
	}

	bool
	StandardResource::isLightFace () const
	{
		// The flag is stored as a float in the block, so it is read against the midpoint; exactly
		// 0.5 counts as off.
		return this->property(LightFaceParameters) > 0.5F;
	}

	const Vulkan::TextureInterface *
	StandardResource::firstAnimatedTexture () const noexcept
	{
		if ( !this->isFlagEnabled(AnimatedTextures) )
		{
			return nullptr;
		}

		// The map has no defined order, so with several animated textures the one chosen is not
		// tied to a channel. The frame queries below all come through here and so describe the
		// same texture while the map is unchanged.
		for ( const auto & [type, component] : m_components )
		{
			if ( const auto texture = component->texture(); texture != nullptr && texture->duration() > 0 )
			{
				return texture.get();
			}
		}

		return nullptr;
	}

	uint32_t
	StandardResource::frameCount () const noexcept
	{
		const auto * texture = this->firstAnimatedTexture();

		// A still material counts as one frame, with duration 0 and frame index 0 in the next two
		// queries.
		return texture != nullptr ? texture->frameCount() : 1U;
	}

	uint32_t
	StandardResource::duration () const noexcept
	{
		const auto * texture = this->firstAnimatedTexture();

		return texture != nullptr ? texture->duration() : 0U;
	}

	uint32_t
	StandardResource::frameIndexAt (uint32_t sceneTime) const noexcept
	{
		const auto * texture = this->firstAnimatedTexture();

		return texture != nullptr ? texture->frameIndexAt(sceneTime) : 0U;
	}

	std::vector< StandardResource::TextureUsage >
	StandardResource::textureUsages () const
	{
		std::vector< TextureUsage > usages;

		for ( const auto & [type, component] : m_components )
		{
			if ( component->type() == Component::Kind::Texture )
			{
				const auto & texture = static_cast< const Component::Texture & >(*component);

				usages.push_back({texture.textureResource(), type, texture.bindingPoint(), static_cast< uint8_t >(texture.sourceChannel())});
			}
		}

		// Gives the report a stable order by binding, which the map lacks. Channels sharing one
		// texture keep an entry each, and the order among equal bindings is unspecified.
		std::ranges::sort(usages, {}, &TextureUsage::binding);

		return usages;
	}

	void
	StandardResource::exportRTMaterialData (GPURTMaterialData & record) const noexcept
	{
		// Clears what a reused record held; the flags below are only ever added with |=.
		record = GPURTMaterialData{};

		// One snapshot for the whole record, so a setter on another thread cannot mix old and new
		// values in it.
		const auto block = this->propertiesSnapshot();

		std::copy_n(block.begin() + AlbedoColor, 4, record.baseColor.begin());
		record.roughness = block[Roughness];
		record.metalness = block[Metalness];
		record.ior = block[RefractionIOR];
		record.specularFactor = block[SpecularFactor];
		std::copy_n(block.begin() + SpecularColorFactor, 4, record.specularColor.begin());
		record.normalScale = block[NormalScale];

		if ( m_roughnessMapIsGlossiness )
		{
			record.flags |= GPURTMaterialData::RoughnessTexInverted;
		}

		// With an amount of 0 the emission fields keep their defaults. Otherwise the two factors
		// multiply: amount 0.5 and emissive strength 4 give 2.
		if ( block[AutoIlluminationAmount] > 0.0F )
		{
			std::copy_n(block.begin() + AutoIlluminationColor, 4, record.emissionColor.begin());
			record.emissionStrength = block[AutoIlluminationAmount] * block[EmissiveStrength];
			record.flags |= GPURTMaterialData::IsEmissive;
		}

		if ( block[LightFaceParameters] > 0.5F )
		{
			record.flags |= GPURTMaterialData::IsLightFace;
		}

		if ( block[ClearCoatFactor] > 0.0F )
		{
			record.clearCoatFactor = block[ClearCoatFactor];
			record.clearCoatRoughness = block[ClearCoatRoughness];
			record.flags |= GPURTMaterialData::HasClearCoat;
		}

		// Blended and opacity surfaces are exported as alpha-tested too, with the same threshold.
		// A grab-pass material is left out of this, though it can still be marked blended below.
		if ( !this->requiresGrabPass() && (this->isFlagEnabled(BlendingEnabled) || this->isFlagEnabled(OpacityEnabled) || this->isFlagEnabled(AlphaTestEnabled)) )
		{
			record.flags |= GPURTMaterialData::IsAlphaTest;
			record.alphaCutoff = block[AlphaThreshold];
		}

		if ( this->isFlagEnabled(BlendingEnabled) )
		{
			record.flags |= GPURTMaterialData::IsBlended;
		}
	}

	void
	StandardResource::collectRTTextures (std::vector< RTTextureSlot > & slots) const
	{
		// The second number is the slot written to the record, independent of how many maps exist:
		// a material with only albedo and opacity textures yields slots 0 and 5.
		constexpr std::array< std::pair< ComponentType, uint8_t >, 6 > Slots{{
			{ComponentType::Albedo, 0}, {ComponentType::Normal, 1}, {ComponentType::Roughness, 2},
			{ComponentType::Metalness, 3}, {ComponentType::AutoIlluminationColor, 4}, {ComponentType::Opacity, 5}
		}};

		for ( const auto & [type, slot] : Slots )
		{
			// Two cases are skipped: a channel that is absent or a plain value, and a texture
			// component whose GPU texture does not exist yet. Entries are appended, and what the
			// vector already holds is kept.
			if ( const auto * texture = this->textureComponent(type); texture != nullptr && texture->texture() != nullptr )
			{
				slots.push_back({slot, static_cast< uint8_t >(texture->sourceChannel()), texture->texture()});
			}
		}
	}
}
