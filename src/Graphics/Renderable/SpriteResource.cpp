/*
 * Makes flat textured quads that are drawn as sprites, each pairing a quad with one material. The
 * quads are shared between sprites by name, while a material built from JSON is named after its
 * sprite. The loads open with initializeEnqueuing(), attach the quad through prepareGeometry() and
 * the material through setMaterial(), then close with setLoadSuccess(). Once the dependencies are
 * loaded, onDependenciesLoaded() derives the culling volumes from the quad's bounding box and only
 * then marks the sprite ready.
 */
#include "SpriteResource.hpp"

#include <cmath>

#include "Base/FastJSON.hpp"
#include "Base/VertexFactory/ShapeBuilder.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Material/Helpers.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/TextureResource/AnimatedTexture2D.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "MeshDefinition.hpp"
#include "Resources/Container.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Renderable
{
	// One lock for all sprites: it lets a single thread at a time look up or create a shared quad.
	std::mutex SpriteResource::s_lockGeometryLoading;

	namespace
	{
		constexpr auto TracerTag{SpriteResource::ClassId};

		/* The quad of a sprite: x from −0.5 to 0.5, y from −0.5 to 0.5 (0 to 1 at bottom), facing +Z; one group per
		 * frame when animated, the frame index in the third texture coordinate. */
		bool
		buildQuad (Geometry::IndexedVertexResource & resource, bool animated, bool centerAtBottom, bool flip)
		{
			Geometry::Interface::Shape shape;
			Base::VertexFactory::ShapeBuilderOptions< float > options;
			options.enableNormal = true;
			options.enableTextureCoordinates = true;

			Base::VertexFactory::ShapeBuilder< float, uint32_t > builder{shape, options};

			builder.beginConstruction(Base::VertexFactory::ConstructionMode::TriangleStrip);

			// With the origin at the bottom edge the sprite stands on its position; otherwise it
			// is centred on it.
			const float bottom = centerAtBottom ? 0.0F : -0.5F;
			const float top = centerAtBottom ? 1.0F : 0.5F;
			// Flipping swaps the u coordinates only. The positions and the winding stay, so the
			// quad still faces +Z.
			const float left = flip ? 1.0F : 0.0F;
			const float right = flip ? 0.0F : 1.0F;
			const uint32_t groups = animated ? SpriteResource::AnimatedFrameCount : 1;

			for ( uint32_t frame = 0; frame < groups; ++frame )
			{
				if ( animated )
				{
					// Each frame gets a group of its own, so that it can be drawn alone and its
					// strip does not run on into the next frame.
					builder.newGroup();
				}

				const auto corner = [&builder, frame] (float x, float y, float u, float v) {
					builder.setPosition(x, y, 0.0F);
					builder.setNormal(0.0F, 0.0F, 1.0F);
					builder.setTextureCoordinates(u, v, static_cast< float >(frame));
					builder.newVertex();
				};

				// Strip order: bottom left, bottom right, top left, top right. The first triangle
				// turns counter-clockwise seen from +Z, matching the normal. v is 1 at the bottom
				// and 0 at the top, so the first row of the image is at the top edge.
				corner(-0.5F, bottom, left, 1.0F);
				corner(0.5F, bottom, right, 1.0F);
				corner(-0.5F, top, left, 0.0F);
				corner(0.5F, top, right, 0.0F);
			}

			builder.endConstruction();

			return resource.load(std::move(shape));
		}

		/* The material of a sprite definition, built once by the container under the sprite's material name. */
		bool
		buildMaterial (Material::StandardResource & material, const Json::Value & data, const std::shared_ptr< TextureResource::Abstract > & texture)
		{
			if ( !data.isMember("Data") || !data["Data"].isObject() )
			{
				TraceError{TracerTag} << "The key 'Data' JSON structure is not present or not an object !";

				return material.setManualLoadSuccess(false);
			}

			const auto fillingType = Material::getFillingTypeFromJSON(data);

			if ( !fillingType.has_value() )
			{
				TraceError{TracerTag} << "Undefined material type for sprite !";

				return material.setManualLoadSuccess(false);
			}

			if ( *fillingType != FillingType::Texture && *fillingType != FillingType::AnimatedTexture )
			{
				TraceError{TracerTag} << "Unhandled material type (" << data["Type"].asString() << ") for sprite !";

				return material.setManualLoadSuccess(false);
			}

			// The texture is null when requestMaterial() found no container for its kind or got
			// none from the store.
			if ( texture == nullptr || !material.setAlbedoComponent(texture, true) )
			{
				return material.setManualLoadSuccess(false);
			}

			// An absent or non-boolean "Lit" compares unequal to true, so sprites are unlit unless
			// the definition asks for lighting.
			if ( Base::FastJSON::getValue< bool >(data, "Lit") != true )
			{
				material.setAutoIlluminationComponent(Material::StandardResource::Color{1.0F, 1.0F, 1.0F, 1.0F}, 1.0F);
				material.enableFlag(Material::Unlit);
			}

			// "None" and an absent mode are treated alike: blending stays off and the alpha test
			// below takes over.
			if ( const auto mode = Material::getBlendingModeFromJSON(data); mode.has_value() && *mode != BlendingMode::None )
			{
				material.enableBlending(*mode);
			}

			// Placed after the unlit setup, so a positive amount is applied last; zero and
			// negative amounts are ignored.
			if ( const auto amount = Base::FastJSON::getValue< float >(data, "AutoIllumination"); amount.has_value() && *amount > 0.0F )
			{
				material.setAutoIlluminationAmount(*amount);
			}

			if ( data.isMember("EmissiveStrength") )
			{
				// A key that is present but not a number counts as 1.
				material.setProperty(Material::StandardResource::EmissiveStrength, Base::FastJSON::getValue< float >(data, "EmissiveStrength").value_or(1.0F));
			}

			// An opacity of 1 or more changes nothing, so an opaque sprite gets no opacity
			// component.
			if ( const auto opacity = Base::FastJSON::getValue< float >(data, "Opacity"); opacity.has_value() && *opacity < 1.0F )
			{
				material.setOpacityComponent(*opacity);
			}

			// Tested after the steps above, since it depends on the blending flag they may have
			// set. Without blending, the alpha test at 0.5 cuts the shape of the image out of the
			// quad.
			if ( !material.isFlagEnabled(Material::BlendingEnabled) )
			{
				material.enableAlphaTest(0.5F);
			}

			return material.setManualLoadSuccess(true);
		}
	}

	// The sprite flag is added to whatever flags the caller passes, so a sprite cannot be
	// constructed without it.
	SpriteResource::SpriteResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: Abstract{serviceProvider, std::move(name), flags | IsSprite}
	{
	}

	// One digit per option, in the order of the parameters: animated, centred and flipped gives
	// "QuadSprite101". The three options make eight possible names, hence at most eight shared
	// quads.
	std::string
	SpriteResource::quadName (bool animated, bool centerAtBottom, bool flip)
	{
		std::string name{"QuadSprite"};
		name += animated ? '1' : '0';
		name += centerAtBottom ? '1' : '0';
		name += flip ? '1' : '0';

		return name;
	}

	bool
	SpriteResource::prepareGeometry (bool animated, bool centerAtBottom, bool flip)
	{
		const std::lock_guard< std::mutex > lock{s_lockGeometryLoading};

		auto * geometries = this->serviceProvider().container< Geometry::IndexedVertexResource >();

		if ( geometries == nullptr )
		{
			return false;
		}

		// The flags depend only on the animated option, which is part of the name, so two requests
		// for one quad never disagree on them. The 3D coordinates carry the frame index written by
		// buildQuad().
		const uint32_t flags = Geometry::EnableNormal | Geometry::EnablePrimaryTextureCoordinates | (animated ? Geometry::Enable3DPrimaryTextureCoordinates : 0U);

		auto geometry = geometries->getOrCreateResource(quadName(animated, centerAtBottom, flip), [animated, centerAtBottom, flip] (Geometry::IndexedVertexResource & resource) {
			return buildQuad(resource, animated, centerAtBottom, flip);
		}, flags);

		// The quad is stored only after it is accepted as a dependency, so a refusal leaves
		// m_geometry as it was.
		if ( geometry == nullptr || !this->addDependency(geometry) )
		{
			return false;
		}

		// The sprite is not ready again until onDependenciesLoaded() has computed the volumes for
		// this quad.
		this->disableFlag(IsReadyForInstantiation);
		m_geometry = std::move(geometry);

		return true;
	}

	bool
	SpriteResource::setMaterial (const std::shared_ptr< Material::Interface > & material)
	{
		return this->attachMaterial(m_material, material);
	}

	bool
	SpriteResource::load ()
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		this->disableFlag(IsReadyForInstantiation);

		if ( !this->prepareGeometry(false, false, false) )
		{
			TraceError{ClassId} << "Unable to get default Geometry to generate the default Sprite !";

			return this->setLoadSuccess(false);
		}

		auto * materials = this->serviceProvider().container< Material::StandardResource >();

		// The container is tested first; without one the load is concluded as failed instead of
		// dereferencing null.
		return this->setLoadSuccess(materials != nullptr && this->setMaterial(materials->getResource(Resources::Default)));
	}

	bool
	SpriteResource::load (const std::shared_ptr< Material::Interface > & material, bool centerAtBottom, bool flip, const RasterizationOptions & /*options*/)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// Tested before the geometry, because the material's flags decide which quad is needed.
		if ( material == nullptr )
		{
			TraceError{ClassId} << "Unable to set material for sprite '" << this->name() << "' !";

			return this->setLoadSuccess(false);
		}

		// A material with animated textures needs the quad with one group per frame; any other
		// gets the single quad.
		if ( !this->prepareGeometry(material->isFlagEnabled(Material::AnimatedTextures), centerAtBottom, flip) )
		{
			TraceError{ClassId} << "Unable to get default Geometry to generate the default Sprite !";

			return this->setLoadSuccess(false);
		}

		return this->setLoadSuccess(this->setMaterial(material));
	}

	std::shared_ptr< Material::Interface >
	SpriteResource::requestMaterial (const Json::Value & data)
	{
		auto * materials = this->serviceProvider().container< Material::StandardResource >();

		if ( materials == nullptr )
		{
			return nullptr;
		}

		/* The texture of the definition ("Default" without a name), of the kind its filling type names. */
		std::shared_ptr< TextureResource::Abstract > texture;
		// The filling type is left empty unless "Data" is an object. Both branches below are then
		// skipped, the texture stays null, and buildMaterial() reports the cause.
		const auto fillingType = data.isMember("Data") && data["Data"].isObject() ? Material::getFillingTypeFromJSON(data) : std::nullopt;
		const auto textureName = fillingType.has_value() ? Base::FastJSON::getValue< std::string >(data["Data"], "Name").value_or(std::string{Resources::Default}) : std::string{};

		if ( fillingType == FillingType::AnimatedTexture )
		{
			if ( auto * textures = this->serviceProvider().container< TextureResource::AnimatedTexture2D >(); textures != nullptr )
			{
				texture = TextureResource::getStoreTexture(*textures, textureName, TextureResource::Usage{.sRGB = true}, true);
			}
		}
		else if ( fillingType == FillingType::Texture )
		{
			if ( auto * textures = this->serviceProvider().container< TextureResource::Texture2D >(); textures != nullptr )
			{
				// Unlike the animated one, a single texture is requested at full resolution.
				texture = TextureResource::getStoreTexture(*textures, textureName, TextureResource::Usage{.sRGB = true, .fullResolution = true}, true);
			}
		}

		// The definition and the texture are captured by value, so the build does not depend on
		// the caller's objects, whenever it runs. A material already existing under this name is
		// returned without being rebuilt.
		return materials->getOrCreateResource(this->name() + "SpriteMaterial", [definition = data, texture] (Material::StandardResource & material) {
			return buildMaterial(material, definition, texture);
		});
	}

	bool
	SpriteResource::load (const Json::Value & data)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		this->disableFlag(IsReadyForInstantiation);

		// The key lookups expect an object. Anything else becomes an empty one, which then fails
		// in the material for lack of "Data".
		const Json::Value definition = data.isObject() ? data : Json::Value{Json::objectValue};
		const auto materialName = this->name() + "SpriteMaterial";

		if ( !this->setMaterial(this->requestMaterial(definition)) )
		{
			TraceError{ClassId} << "Unable to load sprite material '" << materialName << "' !";

			return this->setLoadSuccess(false);
		}

		// A missing or mistyped option compares unequal to true and so counts as false.
		const bool centerAtBottom = Base::FastJSON::getValue< bool >(definition, "CenterAtBottom") == true;
		const bool flip = Base::FastJSON::getValue< bool >(definition, "Flip") == true;

		// Without the key, or with "Spherical", no flag is set. An unknown mode only warns and the
		// load goes on.
		if ( const auto billboard = Base::FastJSON::getValue< std::string >(definition, "Billboard") )
		{
			if ( *billboard == "Upright" )
			{
				this->enableFlag(IsUprightSprite);
			}
			else if ( *billboard != "Spherical" )
			{
				TraceWarning{ClassId} << "Unknown billboard mode '" << *billboard << "' (Spherical or Upright): spherical !";
			}
		}

		// The quad must match the texture kind chosen by requestMaterial(): an animated texture
		// needs the frame index in the third coordinate.
		const bool animated = Base::FastJSON::getValue< std::string >(definition, "Type") == "AnimatedTexture";

		if ( !this->prepareGeometry(animated, centerAtBottom, flip) )
		{
			TraceError{ClassId} << "Unable to get default Geometry to generate the default Sprite !";

			return this->setLoadSuccess(false);
		}

		// Without a usable scale in the definition the mesh scale keeps its current value.
		if ( const auto scale = MeshDefinition::readUniformScale(definition) )
		{
			this->setMeshScale(*scale);
		}

		return this->setLoadSuccess(true);
	}

	void
	SpriteResource::computeBillboardVolumes ()
	{
		if ( m_geometry == nullptr )
		{
			return;
		}

		const auto & box = m_geometry->boundingBox();
		bool usable = true;

		for ( int axis = 0; axis < 3; ++axis )
		{
			// Rejects infinite and NaN bounds, and an inverted box whose minimum exceeds its
			// maximum, before they can reach the radius.
			usable = usable && std::isfinite(box.minimum[axis]) && std::isfinite(box.maximum[axis]) && box.minimum[axis] <= box.maximum[axis];
		}

		if ( !usable )
		{
			TraceError{ClassId} << "The geometry of '" << this->name() << "' has no bounding box: the sprite keeps no culling volume.";

			return;
		}

		float squared = 0.0F;

		for ( int axis = 0; axis < 3; ++axis )
		{
			// The farther side on each axis counts, because the quad turns about its origin and
			// not about the centre of its box.
			const float extent = std::max(std::abs(box.minimum[axis]), std::abs(box.maximum[axis]));
			squared += extent * extent;
		}

		// This is the distance from the origin to the farthest corner of the box. A centred quad
		// gives sqrt(0.25 + 0.25) = 0.707; one with its origin at the bottom gives sqrt(0.25 + 1)
		// = 1.118.
		const float radius = std::sqrt(squared);

		m_billboardSphere = Sphere{{0.0F, 0.0F, 0.0F}, radius};
		// The cube encloses the sphere, so it holds the quad at any orientation. The maximum
		// corner is given first.
		m_billboardBox = Box{{radius, radius, radius}, {-radius, -radius, -radius}};
	}

	bool
	SpriteResource::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		// The volumes come before the flag, so a sprite seen as ready already has them. An
		// unusable box is traced but does not stop the sprite from becoming ready.
		this->computeBillboardVolumes();
		this->enableFlag(IsReadyForInstantiation);

		return true;
	}
}
