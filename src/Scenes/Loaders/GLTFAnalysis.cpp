/*
 * Turns a parsed document into the asset's scene data. analyse() drives everything: it has the
 * meshes described, then the skins and animations unless these are ignored, and fills the joint
 * set, lights, cameras and nodes itself. The order matters, because the joint check reads the
 * skins and joint maxima held by the asset, and the node walk tests its light and camera indices
 * against the lists built just before it. Descriptors keep the file's numbering, so an index read
 * from the document can be used on them directly.
 */
#include "GLTFParser.hpp"

#include <algorithm>

#include "Base/Math/Matrix.hpp"
#include "Tracer.hpp"

/* The scene description of a parsed glTF file: lights, cameras, joint nodes and the node walk of the chosen scene. */

namespace Ovl::Scenes::Loaders::GLTF
{
	namespace
	{
		constexpr float Pi{3.1415927F};

		[[nodiscard]]
		float
		degrees (double radians) noexcept
		{
			// The angle is narrowed to float first, then scaled: 0.7853982 radians gives 0.25 *
			// 180 = 45 degrees.
			return static_cast< float >(radians) / Pi * 180.0F;
		}

		/** @brief Every skinned mesh's JOINTS_0 within its skin; false after the refusal. */
		bool
		checkSkinnedMeshes (Asset & asset, const std::string & name)
		{
			for ( const auto & [mesh, skin] : asset.meshSkins )
			{
				const auto maxJoint = asset.meshMaxJoints.find(mesh);

				if ( maxJoint == asset.meshMaxJoints.end() )
				{
					continue;
				}

				// This also guards the lookup below: with no described skin at that index there is
				// no joint count to compare with.
				if ( skin >= asset.skins.size() )
				{
					continue;
				}

				const auto jointCount = asset.skins[skin].skin.joints.size();

				// Joint indices start at 0, so a skin of 20 joints accepts 0 to 19 and a maximum
				// of 20 is refused. Testing the largest index covers the smaller ones.
				if ( maxJoint->second >= jointCount )
				{
					TraceError{TracerTag} << "The glTF '" << name << "' has a mesh #" << mesh << " whose JOINTS_0 references joint " << maxJoint->second << " of a skin of " << jointCount << " joints, refused !";

					return false;
				}
			}

			return true;
		}

		void
		describeLights (const Document & document, SceneData & sceneData)
		{
			sceneData.lights.reserve(document.lights.size());

			for ( const auto & light : document.lights )
			{
				// No light is skipped, so a descriptor's position equals the light's index in the
				// file, which nodes refer to.
				auto & descriptor = sceneData.lights.emplace_back();
				descriptor.name = light.name;
				descriptor.color = {std::clamp(light.color[0], 0.0F, 1.0F), std::clamp(light.color[1], 0.0F, 1.0F), std::clamp(light.color[2], 0.0F, 1.0F), 1.0F};
				descriptor.intensity = light.intensity;
				// glTF treats an absent range as infinite; it is stored here as 0.
				descriptor.range = light.range.value_or(0.0F);

				switch ( light.type )
				{
					case LightKind::Directional :
						descriptor.type = LightType::Directional;
						break;

					case LightKind::Point :
						descriptor.type = LightType::Point;
						break;

					case LightKind::Spot :
						descriptor.type = LightType::Spot;
						descriptor.innerConeAngle = light.innerConeAngle ? degrees(*light.innerConeAngle) : 0.0F;
						descriptor.outerConeAngle = light.outerConeAngle ? degrees(*light.outerConeAngle) : 0.0F;
						break;
				}
			}
		}

		void
		describeCameras (const Document & document, SceneData & sceneData)
		{
			sceneData.cameras.reserve(document.cameras.size());

			for ( const auto & camera : document.cameras )
			{
				auto & descriptor = sceneData.cameras.emplace_back();
				descriptor.name = camera.name;
				descriptor.nearDistance = static_cast< float >(camera.znear);
				// A perspective camera may omit zfar, which glTF defines as an infinite
				// projection; 0 stands for that here, as it does below for an absent aspect ratio.
				descriptor.farDistance = static_cast< float >(camera.zfar.value_or(0.0));
				descriptor.orthographic = camera.orthographic;

				if ( camera.orthographic )
				{
					descriptor.xMagnification = static_cast< float >(camera.xmag);
					descriptor.yMagnification = static_cast< float >(camera.ymag);
				}
				else
				{
					descriptor.fieldOfView = degrees(camera.yfov);
					descriptor.aspectRatio = static_cast< float >(camera.aspectRatio.value_or(0.0));
				}
			}
		}

		/** @brief The local frame of a node from its rotation (not normalised), scale and translation. */
		[[nodiscard]]
		Base::Math::CartesianFrame< float >
		nodeFrame (const Node & node) noexcept
		{
			const auto [x, y, z, w] = node.rotation;
			// Each group of four is one column, the image of an axis. A quarter turn about Z (z =
			// w = 0.7071) makes the first group (0, 1, 0, 0), so X turns into Y. The result is a
			// pure rotation only if the quaternion has unit length.
			const Base::Math::Matrix< 4, float > rotation{std::array< float, 16 >{
				1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - w * y), 0,
				2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0,
				2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0,
				0, 0, 0, 1
			}};
			Base::Math::CartesianFrame< float > frame{rotation, {node.scale[0], node.scale[1], node.scale[2]}};
			frame.setPosition(node.translation[0], node.translation[1], node.translation[2]);

			return frame;
		}

		/** @brief Depth first from the scene's roots, children in reverse listing order, excluded subtrees left out. */
		void
		describeNodes (const Document & document, const std::string & prefix, const LoaderOptions & options, const Scene & scene, SceneData & sceneData)
		{
			// One slot per document node keeps file indices valid. Slots that the walk never
			// reaches, or excludes, keep a default descriptor, though root and child lists may
			// still name them.
			sceneData.nodes.resize(document.nodes.size());
			sceneData.rootNodes.assign(scene.nodes.begin(), scene.nodes.end());
			std::vector< uint64_t > stack;
			stack.reserve(document.nodes.size());
			stack.assign(scene.nodes.begin(), scene.nodes.end());
			std::vector< uint8_t > visited(document.nodes.size(), 0);

			while ( !stack.empty() )
			{
				const auto index = stack.back();
				stack.pop_back();

				/* The hierarchy is a forest (parse checked it), yet a scene may list a node twice. */
				if ( index >= document.nodes.size() || visited[index] != 0 )
				{
					continue;
				}

				visited[index] = 1;
				const auto & node = document.nodes[index];

				// Leaving before the children are pushed is what drops the whole subtree. Only
				// names written in the file are compared, so an unnamed node cannot be excluded by
				// its index.
				if ( !node.name.empty() && options.excludedNodeNames.contains(node.name) )
				{
					continue;
				}

				auto & descriptor = sceneData.nodes[index];
				descriptor.name = prefix + "Node/" + (node.name.empty() ? std::to_string(index) : node.name);
				descriptor.frame = nodeFrame(node);
				descriptor.meshIndex = node.mesh;

				// An index beyond the described lights leaves the node without a light instead of
				// failing the load; cameras are handled alike.
				if ( node.light && *node.light < sceneData.lights.size() )
				{
					descriptor.lightIndex = *node.light;
				}

				if ( node.camera && *node.camera < sceneData.cameras.size() )
				{
					descriptor.cameraIndex = *node.camera;
				}

				descriptor.children.assign(node.children.begin(), node.children.end());
				stack.insert(stack.end(), node.children.begin(), node.children.end());
			}
		}
	}

	// Returns false only when the joint check refuses a mesh, and the asset is then partly filled.
	// The document must already be set in the asset, since it is dereferenced at once.
	bool
	analyse (Asset & asset, const std::string & prefix, const LoaderOptions & options, const std::string & name)
	{
		const auto & document = *asset.gltf;
		auto & sceneData = asset.sceneData;

		describeMeshes(document, prefix, options, asset);

		// Ignoring animations also leaves the skins undescribed and bypasses the joint check.
		if ( !options.ignoreAnimations )
		{
			if ( !document.skins.empty() )
			{
				describeSkins(document, prefix, options, asset);
			}

			if ( !document.animations.empty() )
			{
				describeAnimations(document, prefix, options, asset);
			}

			if ( !checkSkinnedMeshes(asset, name) )
			{
				return false;
			}
		}

		// Joints come from the document's skins, not the asset's, so the set is complete even when
		// animations are ignored.
		sceneData.jointNodes.clear();

		for ( const auto & skin : document.skins )
		{
			sceneData.jointNodes.insert(skin.joints.begin(), skin.joints.end());
		}

		describeLights(document, sceneData);
		describeCameras(document, sceneData);

		// Without a default scene the first one is used. A document with no scene at all fails the
		// test below (0 >= 0) and still succeeds, with lights and cameras but no nodes described.
		const auto sceneIndex = document.defaultScene.value_or(0);

		if ( sceneIndex >= document.scenes.size() )
		{
			TraceError{TracerTag} << "Default scene index is out of range !";

			return true;
		}

		describeNodes(document, prefix, options, document.scenes[sceneIndex], sceneData);

		return true;
	}
}
