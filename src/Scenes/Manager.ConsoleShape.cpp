/*
 * Binds one console command that builds a textured shape and places it in the active scene. The
 * image name becomes a material and the shape name picks a generator from a fixed table; geometry
 * and material are then joined in a mesh, which a visual on a new static entity shows. Each
 * resource goes into its container under a name derived from the arguments, and is checked by name
 * and status before the next step uses it. The entity comes after all the resources, so a refusal
 * on any of them leaves no entity in the scene.
 */
#include "Manager.hpp"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Component/Visual.hpp"
#include "ComponentBuilder.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/ResourceGenerator.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/RasterizationOptions.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Resources/ResourceTrait.hpp"
#include "Scene.hpp"
#include "StaticEntity.hpp"

/* A generated shape wearing a data-store image, placed in the active scene to look at its texture coordinates. */

namespace Ovl::Scenes
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;
		using Graphics::Geometry::CapUVMapping;
		using Graphics::Geometry::IndexedVertexResource;
		using Graphics::Geometry::ResourceGenerator;
		using Vector3 = Base::Math::Vector< 3, float >;

		/** @brief One shape the command knows: its name and the generator call for a size and a resource name. */
		struct TexturedShape
		{
			// A view, not a copy: it must point at text that outlives the table, as the string
			// literals below do. The lookup compares it exactly, case included.
			std::string_view name;
			// Takes the single size the user gives; each entry derives its own proportions from
			// it.
			std::function< std::shared_ptr< IndexedVertexResource > (ResourceGenerator &, float, const std::string &) > generate;
		};

		// Shared by all the round shapes of the table; cuboid and plane do not use it.
		constexpr uint32_t Slices{32};

		// The table is built at the first call, which C++ makes thread-safe for a local static,
		// and the reference stays valid afterwards. The count 9 must follow the entries: a larger
		// one would leave a last entry with an empty name and an empty function, which throws when
		// called.
		const std::array< TexturedShape, 9 > &
		texturedShapes ()
		{
			// With a size of 2, the cylinder is asked for with 2, 2 and 4, the cone with 2, 0 and
			// 4, the torus with 2 and 0.6, the disk with 2 and 0.8, the capsule with 1 and 4. A
			// new shape must also be added to the two texts that list the known names: the
			// "Unknown shape" error and the "shape" parameter.
			static const std::array< TexturedShape, 9 > shapes{{
				{"sphere", [] (ResourceGenerator & generator, float s, const std::string & name) { return generator.sphere(s, Slices, 16, name); }},
				{"cuboid", [] (ResourceGenerator & generator, float s, const std::string & name) { return generator.cuboid(s, s, s, name); }},
				{"plane", [] (ResourceGenerator & generator, float s, const std::string & name) { return generator.plane(s, s, 1, 1, name); }},
				{"cylinder", [] (ResourceGenerator & generator, float s, const std::string & name) { return generator.cylinder(s, s, 2.0F * s, Slices, 4, CapUVMapping::None, name); }},
				{"cone", [] (ResourceGenerator & generator, float s, const std::string & name) { return generator.cylinder(s, 0.0F, 2.0F * s, Slices, 4, CapUVMapping::None, name); }},
				{"torus", [] (ResourceGenerator & generator, float s, const std::string & name) { return generator.torus(s, 0.3F * s, Slices, 32, name); }},
				{"disk", [] (ResourceGenerator & generator, float s, const std::string & name) { return generator.disk(s, 0.4F * s, Slices, 1, CapUVMapping::Planar, name); }},
				{"capsule", [] (ResourceGenerator & generator, float s, const std::string & name) { return generator.capsule(0.5F * s, 2.0F * s, Slices, 16, name); }},
				{"hemisphere", [] (ResourceGenerator & generator, float s, const std::string & name) { return generator.hemisphere(s, Slices, 16, name); }},
			}};

			return shapes;
		}

		/**
		 * @brief Whether a container gave the resource of that name, rather than the default it stands in with when the
		 * creation fails (a stand-in would pass a failure off as the shape asked for).
		 */
		[[nodiscard]]
		bool
		madeAsNamed (const std::shared_ptr< Resources::ResourceTrait > & resource, const std::string & name)
		{
			// The null test comes first because the other two read the resource. Any status other
			// than Failed passes, so true does not mean that loading has ended.
			return resource != nullptr && resource->name() == name && resource->status() != Resources::Status::Failed;
		}

		/** @brief The standard material "ConsoleUV-<image>" whose albedo is the image's sRGB texture, made once per image. */
		[[nodiscard]]
		std::shared_ptr< Graphics::Material::StandardResource >
		imageMaterial (Resources::Manager & resources, const std::string & imageName)
		{
			auto * materials = resources.container< Graphics::Material::StandardResource >();
			auto * textures = resources.container< Graphics::TextureResource::Texture2D >();

			// The null returned here needs no message of its own: madeAsNamed() refuses it and the
			// command reports the material failure.
			if ( materials == nullptr || textures == nullptr )
			{
				return nullptr;
			}

			// The "ConsoleUV-" prefix keeps these materials apart from others in the same
			// container. The caller rebuilds this name to check the result, so both places must
			// change together.
			return materials->getOrCreateResourceSync("ConsoleUV-" + imageName, [textures, &imageName] (Graphics::Material::StandardResource & material) {
				Graphics::TextureResource::Usage usage;
				usage.sRGB = true;
				// Only the texture lookup translates "default" into Resources::Default; the
				// material itself is still named "ConsoleUV-default".
				const auto texture = Graphics::TextureResource::getStoreTexture(*textures, imageName == "default" ? std::string{Resources::Default} : imageName, usage, true);

				// The && stops at a null texture, so setAlbedoComponent() never receives one, and
				// the material is then told that its loading failed.
				return material.setManualLoadSuccess(texture != nullptr && material.setAlbedoComponent(texture, false));
			});
		}
	}

	void
	Manager::bindTexturedShapeCommands ()
	{
		/* The entity and its visual join the tree the threads walk: the scene is ours meanwhile. */
		this->bindCommand("addTexturedShape", "Spawns a generated shape textured with a data-store image — the tool for inspecting UV mapping. Lit: in a scene with no light it renders BLACK.", CommandHint::None,
			[this] (const std::string & shape, const std::string & imageName, const std::string & entityName, float x, float y, float z, float size) {
				// Written as a negation so that NaN is refused too: every comparison with NaN is
				// false, and "size <= 0" would let it through.
				if ( !(size > 0.0F) )
				{
					return CommandResult::error("addTexturedShape(): size must be greater than 0.");
				}

				return this->onExclusiveActiveScene([&] (Scene & scene) {
					/* An unknown image would silently give the default texture: it is refused, "default" asks for it. */
					if ( const auto * textures = m_resourceManager.container< Graphics::TextureResource::Texture2D >(); imageName != "default" && (textures == nullptr || !textures->isResourceExists(imageName)) )
					{
						return CommandResult::error("Image '" + imageName + "' not found !");
					}

					// A sphere of size 1 with the default image gives "sphere-1.000000-default".
					// The mesh needs all three parts in its name, since it binds one geometry to
					// one material: without the image, a second call with another picture would
					// find the first mesh again.
					const auto key = shape + "-" + std::to_string(size) + "-" + imageName;
					const auto material = imageMaterial(m_resourceManager, imageName);

					if ( !madeAsNamed(material, "ConsoleUV-" + imageName) )
					{
						return CommandResult::error("Failed to build a material from image '" + imageName + "' !");
					}

					const auto & shapes = texturedShapes();
					// Searches on the name field through the projection; reaching the end means
					// that no entry matches.
					const auto * known = std::ranges::find(shapes, std::string_view{shape}, &TexturedShape::name);

					if ( known == shapes.end() )
					{
						return CommandResult::error("Unknown shape '" + shape + "' ! Known: sphere, cuboid, plane, cylinder, cone, torus, disk, capsule, hemisphere");
					}

					// The texture coordinates are what this command is there to show: they decide
					// which part of the image lands on each point of the surface.
					Graphics::Geometry::GenerationParameters parameters{Graphics::Geometry::EnableTangentSpace | Graphics::Geometry::EnablePrimaryTextureCoordinates};
					parameters.vertexColor = Base::PixelFactory::Color< float >{1.0F, 0.0F, 1.0F, 1.0F};
					ResourceGenerator generator{m_resourceManager, parameters};
					const auto geometryName = "ConsoleUVGeo-" + key;
					const auto geometry = known->generate(generator, size, geometryName);

					if ( !madeAsNamed(geometry, geometryName) )
					{
						return CommandResult::error("Failed to generate the '" + shape + "' geometry !");
					}

					auto * meshes = m_resourceManager.container< Graphics::Renderable::MultiLayerMeshResource >();
					const auto meshName = "ConsoleUVMesh-" + key;
					// A missing container gives a null mesh, which the check below turns into the
					// same error as a failed load.
					const auto mesh = meshes == nullptr ? nullptr : meshes->getOrCreateResourceSync(meshName, [&geometry, &material] (Graphics::Renderable::MultiLayerMeshResource & resource) {
						return resource.load(geometry, material, Graphics::RasterizationOptions{});
					});

					if ( !madeAsNamed(mesh, meshName) )
					{
						return CommandResult::error("Failed to build the mesh !");
					}

					const auto entity = scene.createStaticEntity(entityName, Base::Math::CartesianFrame< float >{Vector3{x, y, z}});

					if ( entity == nullptr )
					{
						return CommandResult::error("Failed to create entity '" + entityName + "' !");
					}

					if ( entity->componentBuilder< Component::Visual >(entityName + "Visual").build(mesh, Graphics::RenderableInstance::Lighting::Enabled) == nullptr )
					{
						return CommandResult::error("Failed to attach the visual !");
					}

					return CommandResult::success("'" + shape + "' textured with '" + imageName + "' added as '" + entityName + "'.");
				});
			},
			Parameter{"shape", "One of: sphere, cuboid, plane, cylinder, cone, torus, disk, capsule, hemisphere."},
			Parameter{"imageName", "A Texture2D resource name from the data stores."},
			Parameter{"entityName", "The name of the new static entity."},
			Parameter{"x", "World X, in metres."},
			Parameter{"y", "World Y, in metres (UP is +Y)."},
			Parameter{"z", "World Z, in metres."},
			Parameter{"size", "The shape's characteristic size (radius or edge), in metres (greater than 0).", 1.0F});
	}
}
