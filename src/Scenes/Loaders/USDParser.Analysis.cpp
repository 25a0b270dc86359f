#include "USDParser.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "ReadNumber.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders::USD
{
	namespace
	{
		using Reader::PrimSpec;
		using Vector3 = Base::Math::Vector< 3, float >;

		/** @brief The most prims a stage may have for its tree to be printed, and the most lines printed. */
		constexpr size_t PrintedTreeLimit{80};

		/** @brief 4π and π as the light table takes them. */
		constexpr float FourPi{12.566371F};
		constexpr float Pi{3.1415927F};

		/** @brief A prim met by a walk: the prim, its path and its depth (root prims at 1). */
		struct Visit
		{
			const PrimSpec * prim;
			std::string path;
			size_t depth;
		};

		/** @brief Every prim, depth first, pre-order, children in authored order, with an explicit stack. */
		template< typename visitor_t >
		void
		walkPrims (const Reader::Stage & stage, visitor_t visitor)
		{
			std::vector< Visit > stack;

			for ( auto prim = stage.rootPrims.rbegin(); prim != stage.rootPrims.rend(); ++prim )
			{
				stack.push_back({&*prim, "/" + prim->name, 1});
			}

			while ( !stack.empty() )
			{
				auto visit = std::move(stack.back());
				stack.pop_back();
				visitor(visit);

				for ( auto child = visit.prim->children.rbegin(); child != visit.prim->children.rend(); ++child )
				{
					stack.push_back({&*child, visit.path + "/" + child->name, visit.depth + 1});
				}
			}
		}

		[[nodiscard]]
		std::string
		typeNameOf (const PrimSpec & prim)
		{
			return prim.typeName.empty() ? std::string{"<typeless>"} : prim.typeName;
		}

		/** @brief The default value of an attribute, not blocked; null otherwise. */
		const Reader::Value *
		valueOf (const PrimSpec & prim, std::string_view name) noexcept
		{
			const auto * property = prim.property(name);

			return property == nullptr || property->blocked || !property->value ? nullptr : &*property->value;
		}

		[[nodiscard]]
		std::optional< double >
		numberOf (const PrimSpec & prim, std::string_view name) noexcept
		{
			const auto * value = valueOf(prim, name);

			if ( value == nullptr || value->reals.empty() )
			{
				return std::nullopt;
			}

			return value->reals.front();
		}

		/**
		 * @brief Whether the import reads the numbers of an attribute of that name: the geometry (points, normals,
		 * texture coordinates), the transform operations, the instancer data and the light and shader inputs.
		 */
		[[nodiscard]]
		bool
		readsNumbersOf (std::string_view name) noexcept
		{
			return name == "points" || name == "normals" || name == "primvars:normals" || name == "primvars:st" || name == "positions" || name == "orientations" || name == "scales" || name.starts_with("xformOp:") || name.starts_with("inputs:");
		}

		/**
		 * @brief The refusal of the first number the import reads that the engine cannot keep as a float (NaN, an
		 * infinity, a magnitude past the float range): "/World/Mesh.points[1] is not a number", the element's index
		 * for an array. Empty when every such number holds: the bake below may then narrow them.
		 */
		[[nodiscard]]
		std::string
		firstNonNumber (const Reader::Stage & stage)
		{
			std::string refusal;

			walkPrims(stage, [&refusal] (const Visit & visit) {
				for ( const auto & property : visit.prim->properties )
				{
					if ( !refusal.empty() )
					{
						return;
					}

					if ( property.blocked || !property.value || !readsNumbersOf(property.name) )
					{
						continue;
					}

					const auto & value = *property.value;
					const auto found = std::find_if_not(value.reals.begin(), value.reals.end(), fitsFloat);

					if ( found == value.reals.end() )
					{
						continue;
					}

					refusal = visit.path + "." + property.name;

					if ( value.isArray )
					{
						const auto element = static_cast< size_t >(found - value.reals.begin()) / std::max< size_t >(value.type.components, 1);
						refusal += "[" + std::to_string(element) + "]";
					}

					refusal += " ";
					refusal += NotANumber;
				}
			});

			return refusal;
		}

		void
		reportInventory (const Reader::Stage & stage, std::string_view fileName)
		{
			size_t total = 0;
			size_t deepest = 0;
			size_t meshes = 0;
			size_t materials = 0;
			size_t instancers = 0;
			std::map< std::string, size_t > histogram;

			walkPrims(stage, [&] (const Visit & visit) {
				const auto type = typeNameOf(*visit.prim);
				++total;
				deepest = std::max(deepest, visit.depth);
				meshes += type == "Mesh" ? 1 : 0;
				materials += type == "Material" ? 1 : 0;
				instancers += type == "PointInstancer" ? 1 : 0;
				++histogram[type];
			});

			TraceInfo{TracerTag} << fileName << " stage composed: " << stage.rootPrims.size() << " root prims, " << total << " prims total, depth " << deepest << ", " << meshes << " meshes, " << materials << " materials, " << instancers << " point instancers, " << stage.metadata.subLayers.size() << " sublayers.";

			const auto & metadata = stage.metadata;
			const auto upAxis = metadata.upAxis.value_or("Y");
			TraceInfo{TracerTag} << "Stage metrics: upAxis " << (upAxis == "X" || upAxis == "Y" || upAxis == "Z" ? upAxis : "<invalid>") << ", metersPerUnit " << metadata.metersPerUnit.value_or(1.0) << ", timeCodes " << metadata.startTimeCode.value_or(0.0) << " to " << metadata.endTimeCode.value_or(std::numeric_limits< double >::infinity()) << " at " << metadata.timeCodesPerSecond.value_or(24.0) << " per second.";

			for ( const auto & [type, count] : histogram )
			{
				TraceInfo{TracerTag} << "  " << count << " x " << type;
			}

			if ( total > PrintedTreeLimit )
			{
				return;
			}

			size_t printed = 0;

			walkPrims(stage, [&printed] (const Visit & visit) {
				if ( printed++ < PrintedTreeLimit )
				{
					TraceInfo{TracerTag} << std::string(2 * (visit.depth - 1), ' ') << "/" << visit.prim->name << "  [" << typeNameOf(*visit.prim) << "]";
				}
			});
		}

		void
		collectDomeLights (const Reader::Stage & stage, Asset & asset)
		{
			walkPrims(stage, [&asset] (const Visit & visit) {
				const auto & prim = *visit.prim;

				if ( prim.typeName != "DomeLight" )
				{
					return;
				}

				LightDescriptor light;
				light.name = prim.name;
				light.color = {1.0F, 1.0F, 1.0F, 1.0F};
				light.intensity = static_cast< float >(numberOf(prim, "inputs:intensity").value_or(1.0) * std::exp2(numberOf(prim, "inputs:exposure").value_or(0.0)));

				if ( const auto * file = valueOf(prim, "inputs:texture:file"); file != nullptr && !file->texts.empty() )
				{
					light.imagePath = file->texts.front();
				}

				light.type = LightType::Environment;
				asset.sceneData.lights.push_back(std::move(light));
			});
		}

		void
		collectInstancers (const Reader::Stage & stage, Asset & asset)
		{
			const auto m = asset.metrics.metersPerUnit;
			const auto zUp = asset.metrics.zUp;

			walkPrims(stage, [&asset, m, zUp] (const Visit & visit) {
				const auto & prim = *visit.prim;

				if ( prim.typeName != "PointInstancer" )
				{
					return;
				}

				const auto * positionsProperty = prim.property("positions");
				const auto * positions = valueOf(prim, "positions");

				if ( positionsProperty != nullptr && positions == nullptr )
				{
					TraceWarning{TracerTag} << "Instancer '" << visit.path << "' has time-sampled positions, which are not read.";
				}

				Instancer instancer;
				instancer.path = visit.path;

				if ( const auto * targets = prim.property("prototypes") )
				{
					instancer.prototypes = targets->targets;
				}

				if ( const auto * indices = valueOf(prim, "protoIndices") )
				{
					for ( const auto index : indices->integers )
					{
						instancer.protoIndices.push_back(static_cast< int32_t >(std::clamp< int64_t >(index, std::numeric_limits< int32_t >::min(), std::numeric_limits< int32_t >::max())));
					}
				}

				const auto * orientations = valueOf(prim, "orientations");
				const auto * scales = valueOf(prim, "scales");
				const size_t count = positions != nullptr && positions->type.components == 3 ? positions->reals.size() / 3 : 0;
				const size_t orientationCount = orientations != nullptr && orientations->type.components == 4 ? orientations->reals.size() / 4 : 0;
				const size_t scaleCount = scales != nullptr && scales->type.components == 3 ? scales->reals.size() / 3 : 0;

				for ( size_t index = 0; index < count; ++index )
				{
					const auto * p = &positions->reals[3 * index];
					Base::Math::CartesianFrame< float > frame;

					if ( index < orientationCount )
					{
						/* Stored (x, y, z, w); the axis change carries the rotation axis with it. */
						const auto * q = &orientations->reals[4 * index];
						const auto axis = engineAxes(zUp, static_cast< float >(q[0]), static_cast< float >(q[1]), static_cast< float >(q[2]));
						Base::Math::Quaternion< float > turned{axis[0], axis[1], axis[2], static_cast< float >(q[3])};
						const auto squared = turned.x() * turned.x() + turned.y() * turned.y() + turned.z() * turned.z() + turned.w() * turned.w();
						const auto epsilon = std::numeric_limits< float >::epsilon();

						if ( std::abs(squared - 1.0F) > epsilon && squared > epsilon )
						{
							const auto length = std::sqrt(squared);
							turned = {turned.x() / length, turned.y() / length, turned.z() / length, turned.w() / length};
						}

						frame = Base::Math::CartesianFrame< float >{turned.toMatrix4()};
					}

					const auto position = engineAxes(zUp, p[0] * m, p[1] * m, p[2] * m);
					frame.setPosition(static_cast< float >(position[0]), static_cast< float >(position[1]), static_cast< float >(position[2]));

					if ( index < scaleCount )
					{
						/* A scale has no sign to turn: only its axes trade places. */
						const auto * s = &scales->reals[3 * index];
						frame.setScalingFactor(static_cast< float >(s[0]), static_cast< float >(zUp ? s[2] : s[1]), static_cast< float >(zUp ? s[1] : s[2]));
					}

					instancer.frames.push_back(frame);
				}

				if ( instancer.frames.empty() )
				{
					TraceWarning{TracerTag} << "Instancer '" << visit.path << "' declares no usable position.";

					return;
				}

				asset.instancers.push_back(std::move(instancer));
			});

			for ( const auto & instancer : asset.instancers )
			{
				asset.prototypePaths.insert(asset.prototypePaths.end(), instancer.prototypes.begin(), instancer.prototypes.end());
			}

			std::sort(asset.prototypePaths.begin(), asset.prototypePaths.end());
			asset.prototypePaths.erase(std::unique(asset.prototypePaths.begin(), asset.prototypePaths.end()), asset.prototypePaths.end());
		}

		[[nodiscard]]
		float
		clamp01 (float value) noexcept
		{
			return std::clamp(value, 0.0F, 1.0F);
		}

		void
		describeMaterials (Asset & asset)
		{
			const auto & scene = *asset.renderScene;
			std::vector< Material > materials;

			const auto imageOf = [&scene] (int32_t textureId) -> std::string {
				if ( textureId < 0 || static_cast< size_t >(textureId) >= scene.textures.size() )
				{
					return {};
				}

				const auto imageId = scene.textures[static_cast< size_t >(textureId)].textureImageId;

				if ( imageId < 0 || static_cast< size_t >(imageId) >= scene.images.size() )
				{
					return {};
				}

				return scene.images[static_cast< size_t >(imageId)].assetIdentifier;
			};

			for ( size_t index = 0; index < scene.materials.size(); ++index )
			{
				const auto & source = scene.materials[index];
				Material material;
				material.name = asset.resourcePrefix + "/material/" + (source.name.empty() ? std::to_string(index) : source.name) + "-" + std::to_string(index);

				if ( source.surfaceShader )
				{
					const auto & surface = *source.surfaceShader;
					material.baseColorTexture = imageOf(surface.diffuseColor.textureId);
					material.roughnessTexture = imageOf(surface.roughness.textureId);
					material.metallicTexture = imageOf(surface.metallic.textureId);
					material.normalTexture = imageOf(surface.normal.textureId);
					material.opacity = clamp01(surface.opacity.value[0]);
					material.baseColor = {clamp01(surface.diffuseColor.value[0]), clamp01(surface.diffuseColor.value[1]), clamp01(surface.diffuseColor.value[2]), material.opacity};
					material.roughness = surface.roughness.value[0];
					material.metallic = surface.metallic.value[0];
					material.opacityThreshold = surface.opacityThreshold.value[0];
				}

				material.cutout = material.opacityThreshold > 0.0F;
				material.translucent = material.opacity < 1.0F && !material.cutout;

				if ( material.translucent || material.cutout )
				{
					TraceInfo{TracerTag} << "Material '" << material.name << "' is " << (material.cutout ? "a CUTOUT (alpha test)" : "TRANSLUCENT") << " \u2014 opacity " << material.opacity << ", threshold " << material.opacityThreshold << ".";
				}

				materials.push_back(std::move(material));
			}

			TraceInfo{TracerTag} << materials.size() << " materials translated.";
			asset.materials = std::move(materials);
		}

		[[nodiscard]]
		bool
		isIdentity (const Reader::Matrix4d & matrix) noexcept
		{
			for ( size_t row = 0; row < 4; ++row )
			{
				for ( size_t column = 0; column < 4; ++column )
				{
					const auto expected = row == column ? 1.0 : 0.0;

					if ( std::abs(matrix[row][column] - expected) > 1e-5 )
					{
						return false;
					}
				}
			}

			return true;
		}

		void
		collectDrawList (Asset & asset)
		{
			const auto & scene = *asset.renderScene;
			std::map< std::string, Reader::Matrix4d > prototypeMatrices;
			size_t skipped = 0;
			std::vector< const Reader::RenderNode * > stack;

			for ( auto node = scene.nodes.rbegin(); node != scene.nodes.rend(); ++node )
			{
				stack.push_back(&*node);
			}

			while ( !stack.empty() )
			{
				const auto & node = *stack.back();
				stack.pop_back();

				if ( node.absolutePath.starts_with("/_class_") )
				{
					++skipped;

					continue;
				}

				if ( std::binary_search(asset.prototypePaths.begin(), asset.prototypePaths.end(), node.absolutePath) )
				{
					prototypeMatrices.emplace(node.absolutePath, node.globalMatrix);
				}

				if ( node.kind == Reader::RenderNode::Kind::Mesh && node.id >= 0 )
				{
					asset.placements.push_back({static_cast< size_t >(node.id), node.globalMatrix, node.absolutePath});
				}

				for ( auto child = node.children.rbegin(); child != node.children.rend(); ++child )
				{
					stack.push_back(&*child);
				}
			}

			for ( const auto & [path, matrix] : prototypeMatrices )
			{
				if ( !isIdentity(matrix) )
				{
					TraceWarning{TracerTag} << "Prototype '" << path << "' carries a transform of its own, which this pass does not factor out: its instances will be offset by it.";
				}
			}

			TraceInfo{TracerTag} << asset.placements.size() << " mesh placements collected from the node hierarchy (" << skipped << " class subtrees skipped, " << asset.prototypePaths.size() << " instancer prototypes declared).";
		}

		[[nodiscard]]
		Vector3
		engineDirection (bool zUp, const std::array< float, 3 > & direction) noexcept
		{
			const auto turned = engineAxes(zUp, direction[0], direction[1], direction[2]);

			return {turned[0], turned[1], turned[2]};
		}

		void
		buildLights (const Reader::Stage & stage, std::string_view fileName, Asset & asset)
		{
			using Kind = Reader::RenderLight::Kind;

			std::map< std::string, LightPlacement > placements;
			std::vector< Reader::XformNode > roots;
			std::string errors;

			if ( !Reader::buildXformNodeFromStage(stage, roots, errors) )
			{
				TraceError{TracerTag} << "Unable to build the xform hierarchy of '" << fileName << "'; every punctual light will be dropped.";
			}
			else
			{
				std::vector< const Reader::XformNode * > stack;

				for ( const auto & root : roots )
				{
					stack.push_back(&root);
				}

				while ( !stack.empty() )
				{
					const auto & node = *stack.back();
					stack.pop_back();
					const auto & world = node.worldMatrix;
					placements.emplace(node.absolutePath, LightPlacement{
						{static_cast< float >(world[3][0]), static_cast< float >(world[3][1]), static_cast< float >(world[3][2])},
						{static_cast< float >(-world[2][0]), static_cast< float >(-world[2][1]), static_cast< float >(-world[2][2])}});

					for ( const auto & child : node.children )
					{
						stack.push_back(&child);
					}
				}
			}

			const auto m = asset.metrics.metersPerUnit;
			size_t translated = 0;
			size_t dropped = 0;
			auto & sceneData = asset.sceneData;

			for ( const auto & source : asset.renderScene->lights )
			{
				if ( source.kind == Kind::Dome || source.kind == Kind::Portal )
				{
					continue;
				}

				LightDescriptor light;
				light.name = source.name.empty() ? "usd-light-" + std::to_string(translated) : source.name;
				light.color = {clamp01(source.color[0]), clamp01(source.color[1]), clamp01(source.color[2]), 1.0F};
				light.type = LightType::Point;

				const auto placement = placements.find(source.absolutePath);

				if ( placement == placements.end() )
				{
					TraceWarning{TracerTag} << "Light '" << source.absolutePath << "' has no entry in the stage's xform tree; it is dropped rather than placed at the origin.";
					++dropped;

					continue;
				}

				const auto power = source.intensity * std::exp2(source.exposure);
				const auto radius = source.radius * m;
				const auto shape = [&light, &source] {
					if ( source.shapingConeAngle < 180.0F )
					{
						light.type = LightType::Spot;
						light.outerConeAngle = source.shapingConeAngle;
						light.innerConeAngle = source.shapingConeAngle * (1.0F - clamp01(source.shapingConeSoftness));
					}
				};

				switch ( source.kind )
				{
					case Kind::Sphere :
						light.intensity = power * (FourPi * radius * radius) / FourPi;
						break;

					case Kind::Disk :
					case Kind::Cylinder :
					case Kind::Geometry :
						light.intensity = power * (Pi * radius * radius) / FourPi;
						shape();
						break;

					case Kind::Rect :
						light.intensity = power * (source.width * m) * (source.height * m) / FourPi;
						shape();
						break;

					case Kind::Distant :
						light.type = LightType::Directional;
						light.intensity = power;
						break;

					case Kind::Dome :
					case Kind::Portal :
						break;
				}

				const auto lightIndex = sceneData.lights.size();
				sceneData.lights.push_back(light);

				const auto & [position, direction] = placement->second;
				NodeDescriptor node;
				node.name = "usd:light/" + light.name + "-" + std::to_string(lightIndex);
				const auto engineSpot = engineAxes(asset.metrics.zUp, position[0] * m, position[1] * m, position[2] * m);
				node.frame.setPosition(engineSpot[0], engineSpot[1], engineSpot[2]);
				const auto epsilon = std::numeric_limits< float >::epsilon();

				if ( light.type != LightType::Point && std::any_of(direction.begin(), direction.end(), [epsilon] (float component) { return std::abs(component) > epsilon; }) )
				{
					node.frame.setBackwardVector(-engineDirection(asset.metrics.zUp, direction).normalized());
				}

				node.lightIndex = lightIndex;
				sceneData.rootNodes.push_back(sceneData.nodes.size());
				sceneData.nodes.push_back(std::move(node));
				++translated;
			}

			if ( translated != 0 )
			{
				TraceInfo{TracerTag} << translated << " punctual light(s) translated and placed.";
			}

			if ( dropped != 0 )
			{
				TraceWarning{TracerTag} << dropped << " light(s) dropped for want of a placement \u2014 see the warnings above.";
			}

			asset.punctualLightCount = translated;
		}
	}

	std::optional< Asset >
	analyse (const Reader::Stage & stage, const Reader::AssetResolver & /*resolver*/, const std::vector< std::string > & /*searchPaths*/, const std::string & /*filePath*/, const StageMetrics & metrics, const std::string & resourcePrefix, std::string_view fileName)
	{
		Asset asset;
		asset.resourcePrefix = resourcePrefix;
		asset.metrics = metrics;

		reportInventory(stage, fileName);

		/* Step: every number read below is checked once here, so that none reaches the geometry as NaN or an infinity. */
		if ( const auto refusal = firstNonNumber(stage); !refusal.empty() )
		{
			TraceError{TracerTag} << "Unable to load '" << fileName << "' : " << refusal;

			return std::nullopt;
		}

		collectDomeLights(stage, asset);
		collectInstancers(stage, asset);

		asset.renderScene = std::make_unique< Reader::RenderScene >();
		std::string warnings;
		std::string errors;

		if ( !Reader::convertToRenderScene(stage, *asset.renderScene, warnings, errors) )
		{
			TraceError{TracerTag} << "Unable to convert '" << fileName << "' to a render scene : " << errors;

			return std::nullopt;
		}

		if ( !warnings.empty() )
		{
			TraceWarning{TracerTag} << "While converting '" << fileName << "' : " << warnings;
		}

		describeMaterials(asset);
		collectDrawList(asset);
		buildLights(stage, fileName, asset);

		return asset;
	}
}
